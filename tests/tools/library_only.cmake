# SPDX-License-Identifier: Apache-2.0
# cmake -DSOURCE_DIR=<src> -DWORK=<dir> [-DTOOLCHAIN=<file>] [-DWERROR=ON|OFF] -P library_only.cmake
# The library alone, as a distribution's recipe builds it: configured with
# -DBUILD_TESTING=OFF and nothing else of ours, built and installed into a
# prefix, with the search for headers and packages kept out of /usr/include
# and /usr (where nlohmann-json, GoogleTest and the rest would be found):
# a compiler and CMake are all it takes. The install holds the library with
# its signature names, the header, pkg-config and CMake files, and no host
# program. Then, as the control, the same configure asking for the host
# program fails, naming the JSON library it cannot find there.
include(${CMAKE_CURRENT_LIST_DIR}/../signature_layout.cmake)
set(hidden -DCMAKE_IGNORE_PATH=/usr/include -DCMAKE_IGNORE_PREFIX_PATH=/usr)
set(toolchain "")
if(TOOLCHAIN)
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(NOT DEFINED WERROR)
    set(WERROR ON)
endif()

function(step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (exit code ${rc}):\n${out}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
step("configure with -DBUILD_TESTING=OFF"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build -G "Unix Makefiles" ${toolchain} ${hidden}
        -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release -DAESMODULE_WERROR=${WERROR})
if(step_output MATCHES "nlohmann|GoogleTest|CAVP")
    message(FATAL_ERROR "the library-only configure looked for a test or tool dependency:\n${step_output}")
endif()
step("build" ${CMAKE_COMMAND} --build ${WORK}/build --parallel 4)
step("install" ${CMAKE_COMMAND} --install ${WORK}/build --prefix ${WORK}/prefix)

file(STRINGS ${WORK}/build/CMakeCache.txt libdir REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" libdir "${libdir}")
set(lib ${WORK}/prefix/${libdir})
aesmodule_expect_signature(${lib}/libaesmodule.so.1.0.0)
foreach(file ${lib}/libaesmodule.so.1 ${lib}/libaesmodule.so.1.sha512 ${lib}/libaesmodule.so
             ${lib}/libaesmodule.so.sha512 ${lib}/pkgconfig/aesmodule.pc ${lib}/cmake/aesmodule/aesmodule-config.cmake
             ${WORK}/prefix/include/aesmodule.h ${WORK}/prefix/share/man/man3/aesmodule.3)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "the library-only install lacks ${file}")
    endif()
endforeach()
foreach(file ${WORK}/prefix/bin/aesmodule-cli ${WORK}/prefix/share/man/man1/aesmodule-cli.1 ${WORK}/build/aesmodule-cli)
    if(EXISTS ${file})
        message(FATAL_ERROR "the library-only build made ${file}")
    endif()
endforeach()
message(STATUS "-DBUILD_TESTING=OFF: the library built and installed, with no test or tool dependency")

# The control: the search above really hides the JSON library.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/with-tools -G "Unix Makefiles" ${toolchain}
        ${hidden} -DBUILD_TESTING=OFF -DAESMODULE_BUILD_TOOLS=ON
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "nlohmann/json.hpp not found")
    message(FATAL_ERROR "with -DAESMODULE_BUILD_TOOLS=ON and /usr hidden, expected the configure to fail "
        "for want of nlohmann/json.hpp (exit code ${rc}):\n${out}")
endif()
message(STATUS "-DAESMODULE_BUILD_TOOLS=ON with /usr hidden: the configure asks for nlohmann-json, as it must")
