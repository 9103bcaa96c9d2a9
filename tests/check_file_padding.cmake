# SPDX-License-Identifier: Apache-2.0
# cmake -DLIBRARY=<lib> -DREADELF=<readelf> -P check_file_padding.cmake
# Fails when the library file holds a gap of more than MAX_GAP bytes (default
# 64) between the contents of one loadable segment and the next: the
# integrity check hashes the whole file at every load, padding included.
if(NOT READELF)
    message(FATAL_ERROR "no readelf for this target")
endif()
if(NOT MAX_GAP)
    set(MAX_GAP 64)
endif()
execute_process(COMMAND ${READELF} --program-headers --wide ${LIBRARY}
    OUTPUT_VARIABLE segments RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf --program-headers failed on ${LIBRARY}")
endif()

set(hex "0x[0-9a-f]+")
set(end "")
string(REPLACE "\n" ";" lines "${segments}")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *LOAD +(${hex}) +${hex} +${hex} +(${hex}) +${hex}")
        math(EXPR offset "${CMAKE_MATCH_1}")
        math(EXPR size "${CMAKE_MATCH_2}")
        if(size EQUAL 0)
            continue()  # memory only (.bss): nothing in the file
        endif()
        if(NOT end STREQUAL "")
            math(EXPR gap "${offset} - ${end}")
            if(gap GREATER MAX_GAP)
                message(FATAL_ERROR "${LIBRARY}: ${gap} bytes of padding in the file before the "
                                    "segment at offset ${offset} (at most ${MAX_GAP} allowed)")
            endif()
        endif()
        math(EXPR end "${offset} + ${size}")
    endif()
endforeach()
if(end STREQUAL "")
    message(FATAL_ERROR "${LIBRARY}: no loadable segment found")
endif()
message(STATUS "${LIBRARY}: no gap over ${MAX_GAP} bytes between loadable segments")
