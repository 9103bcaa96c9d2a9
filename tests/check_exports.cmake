# SPDX-License-Identifier: Apache-2.0
# cmake -DLIBRARY=<lib> -DREADELF=<readelf> -P check_exports.cmake
# Fails unless the library's defined dynamic symbols are exactly the four
# exported functions, in version node AESMODULE_1, its SONAME is
# libaesmodule.so.1 and its NEEDED entries name libc alone (on 32-bit ARM
# libc and the dynamic loader).
cmake_minimum_required(VERSION 3.25)
if(NOT READELF)
    message(FATAL_ERROR "no readelf for this target")
endif()
execute_process(COMMAND ${READELF} --wide --dyn-syms ${LIBRARY}
    OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf --dyn-syms failed on ${LIBRARY}")
endif()
execute_process(COMMAND ${READELF} --wide --dynamic ${LIBRARY}
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf --dynamic failed on ${LIBRARY}")
endif()

# Defined symbols have a section index (Ndx) other than UND.
string(REPLACE "\n" ";" lines "${syms}")
set(defined "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +([A-Z_]+) +([A-Z]+) +([A-Z]+) +([A-Z0-9]+) +([^ ]+)")
        set(type ${CMAKE_MATCH_1})
        set(ndx ${CMAKE_MATCH_4})
        set(name ${CMAKE_MATCH_5})
        if(ndx STREQUAL "ABS" AND type STREQUAL "OBJECT" AND name STREQUAL "AESMODULE_1")
            # The linker's symbol for the version node itself.
        elseif(NOT ndx STREQUAL "UND" AND NOT type STREQUAL "SECTION" AND NOT name STREQUAL "")
            list(APPEND defined "${type}:${name}")
        endif()
    endif()
endforeach()
list(SORT defined)
# Each in version node AESMODULE_1, as its default version.
set(expected "FUNC:fips_decrypt@@AESMODULE_1;FUNC:fips_encrypt@@AESMODULE_1;FUNC:fips_getstatus@@AESMODULE_1;FUNC:fips_setkey@@AESMODULE_1")
if(NOT defined STREQUAL expected)
    message(FATAL_ERROR "exported symbols of ${LIBRARY}:\n  ${defined}\nexpected:\n  ${expected}")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]+)\\]" needed_lines "${dynamic}")
set(needed "")
foreach(entry IN LISTS needed_lines)
    string(REGEX REPLACE ".*\\[([^]]+)\\].*" "\\1" lib "${entry}")
    list(APPEND needed ${lib})
endforeach()
# On 32- and 64-bit ARM glibc keeps the stack protector's canary,
# __stack_chk_guard, in the dynamic loader, so a library built with the
# stack protector needs the loader as well; on every other target libc
# alone.
execute_process(COMMAND ${READELF} --file-header ${LIBRARY}
    OUTPUT_VARIABLE header RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf --file-header failed on ${LIBRARY}")
endif()
set(others ${needed})
list(REMOVE_ITEM others libc.so.6)
if(header MATCHES "Machine: +(ARM|AArch64)\n" AND others MATCHES "^ld-linux[^;]*\\.so\\.[^;]*$")
    set(others "")
endif()
if(NOT "libc.so.6" IN_LIST needed OR NOT others STREQUAL "")
    message(FATAL_ERROR "NEEDED entries of ${LIBRARY}: '${needed}', expected libc.so.6 alone "
        "(and on ARM the dynamic loader, ld-linux*.so.*)")
endif()
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libaesmodule\\.so\\.1\\]")
    message(FATAL_ERROR "${LIBRARY} lacks the SONAME libaesmodule.so.1:\n${dynamic}")
endif()
message(STATUS "${LIBRARY}: exports ${defined}; needs ${needed}")
