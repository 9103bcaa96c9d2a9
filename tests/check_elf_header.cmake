# SPDX-License-Identifier: Apache-2.0
# cmake -DLIBRARY=<lib> -DREADELF=<readelf> -DEXPECT=<pattern>|<pattern>... -P check_elf_header.cmake
# Fails unless every pattern matches a line of the library's ELF file header:
# a cross-built library must be the flavour its board loads (class, byte
# order, machine, float ABI), which the compiler's defaults decide, and a
# wrong toolchain would otherwise only show up on the board.
if(NOT READELF)
    message(FATAL_ERROR "no readelf for this target")
endif()
execute_process(COMMAND ${READELF} --file-header ${LIBRARY}
    OUTPUT_VARIABLE header RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf --file-header failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${header}")
string(REPLACE "|" ";" patterns "${EXPECT}")
set(shown "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *(Class|Data|Machine|Flags): *(.*)$")
        list(APPEND shown "${CMAKE_MATCH_2}")
    endif()
endforeach()
foreach(pattern IN LISTS patterns)
    set(found FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "${pattern}")
            set(found TRUE)
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${LIBRARY} is not the expected ELF ('${pattern}' missing):\n${header}")
    endif()
endforeach()
string(REPLACE ";" "; " shown "${shown}")
message(STATUS "${LIBRARY}: ${shown}")
