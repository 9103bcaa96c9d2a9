# SPDX-License-Identifier: Apache-2.0
# What a signature file must hold and how ldconfig takes it, for the tests
# that check signatures written by the build, the install and the tools.
#
# aesmodule_expect_signature(LIBRARY): LIBRARY.sha512 holds exactly
#   <the SHA-512 of LIBRARY, 128 lower-case hex digits>  <file name>\n
#   # not an ELF file nor a GNU ld script: the SHA-512 signature of <file name>\n
# (the sha512sum format, which the module reads the first 128 bytes of, and
# a comment line that sha512sum -c skips and that keeps ldconfig quiet).
function(aesmodule_expect_signature library)
    file(SHA512 "${library}" digest)
    get_filename_component(name "${library}" NAME)
    if(NOT EXISTS "${library}.sha512")
        message(FATAL_ERROR "no signature ${library}.sha512")
    endif()
    file(READ "${library}.sha512" text)
    set(expected "${digest}  ${name}\n# not an ELF file nor a GNU ld script: the SHA-512 signature of ${name}\n")
    if(NOT text STREQUAL expected)
        message(FATAL_ERROR "${library}.sha512 holds\n'${text}'\nexpected\n'${expected}'")
    endif()
endfunction()

# aesmodule_expect_ldconfig_quiet(DIR WORK): ldconfig, run on a copy (in WORK)
# of the three library names and three signature names in DIR (links kept), as it runs on a library
# directory after every package install, says nothing about the signatures.
# (It is run with -n: that directory only, no cache read or written. A
# cross-built library draws ldconfig's "unknown machine" line, which is not
# about the signatures and is left to the native builds to rule out.)
function(aesmodule_expect_ldconfig_quiet dir work)
    find_program(aesmodule_ldconfig ldconfig PATHS /sbin /usr/sbin NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
    if(NOT aesmodule_ldconfig)
        message(FATAL_ERROR "ldconfig not found (Debian's libc-bin)")
    endif()
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    set(names "")
    foreach(name libaesmodule.so.1.0.0 libaesmodule.so.1 libaesmodule.so)
        foreach(file "${dir}/${name}" "${dir}/${name}.sha512")
            if(NOT EXISTS "${file}")
                message(FATAL_ERROR "${file} is missing")
            endif()
            list(APPEND names "${file}")
        endforeach()
    endforeach()
    file(COPY ${names} DESTINATION "${work}")
    execute_process(COMMAND "${aesmodule_ldconfig}" -n -v "${work}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR err MATCHES "\\.sha512")
        message(FATAL_ERROR "ldconfig -n ${work} (a copy of ${dir}'s names): exit code ${rc}\n${out}${err}")
    endif()
    message(STATUS "ldconfig -n on the names of ${dir}: nothing said about the signatures")
endfunction()
