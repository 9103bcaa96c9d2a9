# SPDX-License-Identifier: Apache-2.0
# cmake -DHEADER=include/aesmodule.h -DVERSION=1.0.0 -P check_version_macros.cmake
# Fails unless the header's AESMODULE_VERSION_MAJOR, _MINOR and _PATCH spell
# VERSION (the project's version, which also names the library file).
file(STRINGS "${HEADER}" lines REGEX "^#define AESMODULE_VERSION_(MAJOR|MINOR|PATCH) ")
set(found "")
foreach(part MAJOR MINOR PATCH)
    set(value "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^#define AESMODULE_VERSION_${part} +([0-9]+)$")
            if(NOT value STREQUAL "")
                message(FATAL_ERROR "${HEADER} defines AESMODULE_VERSION_${part} twice")
            endif()
            set(value "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(value STREQUAL "")
        message(FATAL_ERROR "${HEADER} has no AESMODULE_VERSION_${part} with a decimal value")
    endif()
    list(APPEND found "${value}")
endforeach()
list(JOIN found "." found)
if(NOT found STREQUAL VERSION)
    message(FATAL_ERROR "${HEADER} says version ${found}, the project is version ${VERSION}: "
        "update AESMODULE_VERSION_MAJOR, _MINOR and _PATCH")
endif()
message(STATUS "${HEADER}: version ${found}, as the project's")
