# SPDX-License-Identifier: Apache-2.0
# Included by the install tests' scripts. Uses EMULATOR (a list, empty for
# native builds) and LIBDIR.
# Runs HOST with ARGN, the loader searching LIBDIR first; under the
# emulator, LIBDIR goes before the library path the emulator sets.
function(run_host result host)
    if(EMULATOR)
        set(command "")
        set(found OFF)
        foreach(arg IN LISTS EMULATOR)
            if(arg MATCHES "^LD_LIBRARY_PATH=(.*)")
                set(arg "LD_LIBRARY_PATH=${LIBDIR}:${CMAKE_MATCH_1}")
                set(found ON)
            endif()
            list(APPEND command "${arg}")
        endforeach()
        if(NOT found)
            list(APPEND command -E "LD_LIBRARY_PATH=${LIBDIR}")
        endif()
    else()
        set(command ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${LIBDIR}")
    endif()
    execute_process(COMMAND ${command} ${host} ${ARGN}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${result}_rc "${rc}" PARENT_SCOPE)
    set(${result}_out "${out}" PARENT_SCOPE)
    set(${result}_report "${host} ${ARGN} (LD_LIBRARY_PATH ${LIBDIR} first)\nexit code: ${rc}\n--- stdout ---\n${out}--- stderr ---\n${err}" PARENT_SCOPE)
endfunction()


# Fails unless the last run_host(run ...) exited 0 after the integrity check
# passed, the loader reported the library as EXPECTED_NAME, the status was 0
# and both FIPS-197 examples came out right each way.
function(expect_round_trips what expected_name)
    string(REPLACE "." "\\." name_re "${expected_name}")
    if(NOT run_rc EQUAL 0
       OR NOT run_out MATCHES "\nComparing signatures\\.\\.\\. OK\n"
       OR NOT run_out MATCHES "\nloaded ${name_re}\nstatus 0\nC\\.1 AES-128: [^\n]*: OK\nC\\.3 AES-256: [^\n]*: OK\n$")
        message(FATAL_ERROR "${what}: expected exit code 0, the integrity check passed, "
            "'loaded ${expected_name}', status 0 and both examples OK\n${run_report}")
    endif()
    message(STATUS "${what}: loaded ${expected_name}, status 0, round trips OK")
endfunction()
