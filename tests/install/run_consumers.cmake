# SPDX-License-Identifier: Apache-2.0
# cmake -DSOURCE_DIR=<project> -DBUILD_DIR=<its build tree> -DWORK=<scratch dir>
#       -DC_COMPILER=<cc> -DPKG_CONFIG=<pkg-config> -DWERROR=<ON|OFF>
#       -DINSTALL_LIBDIR=<relative libdir> -DINSTALL_INCLUDEDIR=<relative includedir>
#       [-DTOOLCHAIN=<file> -DSYSTEM_PROCESSOR=<p> -DCXX_COMPILER=<c++>] [-DEMULATOR=<cmd|args>]
#       -P run_consumers.cmake
# The ways a project takes the library in:
#  1. BUILD_DIR installed into a prefix (relative directories), and a fresh
#     build of the library alone with absolute CMAKE_INSTALL_LIBDIR and
#     CMAKE_INSTALL_INCLUDEDIR outside its prefix (cross builds: configured
#     with a bare toolchain file that names no emulator, tests off; with
#     tests on it must stop and name the option), installed plainly and under
#     DESTDIR;
#  2. for both installs, a C host built with pkg-config and one built with
#     find_package(aesmodule 1), each run: status 0 and the FIPS-197 round
#     trips, the library loaded from the installed directory by its SONAME;
#  3. add_subdirectory of the project from a project with testing on: only
#     the library targets, no -Werror, and its host runs.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
include(${CMAKE_CURRENT_LIST_DIR}/run_host.cmake)
set(LOAD_HOST_SOURCE ${CMAKE_CURRENT_LIST_DIR}/load_host.c)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../signature_layout.cmake)
function(expect_signed file)
    aesmodule_expect_signature("${file}")
endfunction()

set(toolchain_args "")
if(TOOLCHAIN)
    set(toolchain_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

# 1. The installs.
set(rel_prefix ${WORK}/rel)
# By component: a whole install would rewrite the build tree's
# install_manifest.txt, which installed_tree_loads reads.
foreach(component Runtime Development)
    run("install of ${BUILD_DIR}" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${rel_prefix}
        --component ${component})
endforeach()
set(rel_libdir ${rel_prefix}/${INSTALL_LIBDIR})

# CMake refuses installed include directories inside the source tree, where
# the build trees are: the absolute ones go to a scratch directory outside.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(tmp "$ENV{TMPDIR}")
else()
    set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(abs_root ${tmp}/aesmodule-consumers-${tag})
file(MAKE_DIRECTORY ${abs_root})
set(abs_prefix ${abs_root}/prefix)
set(abs_libdir ${abs_root}/lib/multiarch)
set(abs_includedir ${abs_root}/headers)
set(abs_build ${WORK}/abs-build)
set(abs_args -DCMAKE_INSTALL_PREFIX=${abs_prefix} -DCMAKE_INSTALL_LIBDIR=${abs_libdir}
    -DCMAKE_INSTALL_INCLUDEDIR=${abs_includedir} -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN)
    # A recipe's own toolchain file: the compilers and nothing else.
    file(WRITE ${WORK}/bare-toolchain.cmake "\
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SYSTEM_PROCESSOR})
set(CMAKE_C_COMPILER ${C_COMPILER})
set(CMAKE_CXX_COMPILER ${CXX_COMPILER})
")
    list(APPEND abs_args -DCMAKE_TOOLCHAIN_FILE=${WORK}/bare-toolchain.cmake)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/tests-on-build
            ${abs_args} -DBUILD_TESTING=ON
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc EQUAL 0 OR NOT out MATCHES "CMAKE_CROSSCOMPILING_EMULATOR"
       OR NOT out MATCHES "-DBUILD_TESTING=OFF")
        message(FATAL_ERROR "tests on with a toolchain without an emulator: expected a configure error "
            "naming CMAKE_CROSSCOMPILING_EMULATOR and -DBUILD_TESTING=OFF, got (${rc}):\n${out}")
    endif()
    message(STATUS "bare toolchain, tests on: stops and names CMAKE_CROSSCOMPILING_EMULATOR")
endif()
run("configure with absolute directories" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${abs_build}
    ${abs_args} -DBUILD_TESTING=OFF)
if(EXISTS ${abs_build}/googletest OR EXISTS ${abs_build}/tests)
    message(FATAL_ERROR "BUILD_TESTING=OFF still configured the tests in ${abs_build}")
endif()
run("build with absolute directories" ${CMAKE_COMMAND} --build ${abs_build} --parallel 4)
run("install with absolute directories" ${CMAKE_COMMAND} --install ${abs_build})
run("install under DESTDIR" ${CMAKE_COMMAND} -E env DESTDIR=${WORK}/stage
    ${CMAKE_COMMAND} --install ${abs_build})
foreach(root "" "${WORK}/stage")
    expect_signed(${root}${abs_libdir}/libaesmodule.so.1.0.0)
    foreach(file ${abs_libdir}/libaesmodule.so.1.sha512 ${abs_libdir}/libaesmodule.so.sha512
                 ${abs_libdir}/pkgconfig/aesmodule.pc ${abs_libdir}/cmake/aesmodule/aesmodule-config.cmake
                 ${abs_includedir}/aesmodule.h)
        if(NOT EXISTS ${root}${file})
            message(FATAL_ERROR "install ${root}: ${root}${file} is missing")
        endif()
    endforeach()
endforeach()
if(EXISTS ${abs_prefix}/lib OR EXISTS ${abs_prefix}/include)
    message(FATAL_ERROR "absolute directories: files went under the prefix ${abs_prefix}")
endif()
message(STATUS "absolute CMAKE_INSTALL_LIBDIR and INCLUDEDIR: installed and signed, plainly and under DESTDIR")

# 2. The hosts, built against each install both ways.
foreach(kind rel abs)
    set(LIBDIR ${${kind}_libdir})
    set(prefix ${${kind}_prefix})

    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_LIBDIR} ${LIBDIR}/pkgconfig)
    run("pkg-config (${kind})" ${PKG_CONFIG} --modversion aesmodule)
    if(NOT run_output STREQUAL "1.0.0\n")
        message(FATAL_ERROR "pkg-config --modversion aesmodule: '${run_output}'")
    endif()
    run("pkg-config (${kind})" ${PKG_CONFIG} --cflags --libs aesmodule)
    separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
    run("pkg-config host (${kind})" ${C_COMPILER} -std=c99 -Wall -Wextra -Werror -DAESMODULE_LINKED
        ${LOAD_HOST_SOURCE} ${pc_flags} -ldl -o ${WORK}/pc-host-${kind})
    run_host(run ${WORK}/pc-host-${kind})
    expect_round_trips("pkg-config host, ${kind} directories" ${LIBDIR}/libaesmodule.so.1)

    if(kind STREQUAL "rel" AND NOT TOOLCHAIN)
        set(find_args -DCMAKE_PREFIX_PATH=${prefix})
    else()
        # Cross toolchains confine the package search to the sysroot.
        set(find_args -Daesmodule_DIR=${LIBDIR}/cmake/aesmodule)
    endif()
    run("CMake consumer (${kind})" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer
        -B ${WORK}/consumer-${kind} ${toolchain_args} ${find_args} -DLOAD_HOST_SOURCE=${LOAD_HOST_SOURCE})
    run("CMake consumer build (${kind})" ${CMAKE_COMMAND} --build ${WORK}/consumer-${kind})
    run_host(run ${WORK}/consumer-${kind}/consumer)
    expect_round_trips("find_package host, ${kind} directories" ${LIBDIR}/libaesmodule.so.1)
endforeach()

# 3. add_subdirectory.
set(sub ${WORK}/subproject)
run("subproject configure" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/subproject -B ${sub}
    ${toolchain_args} -DAESMODULE_SOURCE_DIR=${SOURCE_DIR} -DLOAD_HOST_SOURCE=${LOAD_HOST_SOURCE})
run("subproject build" ${CMAKE_COMMAND} --build ${sub} --parallel 4)
run("subproject targets" ${CMAKE_COMMAND} --build ${sub} --target help)
foreach(target aesmodule-cli startup_test gtest digest_bench)
    if(run_output MATCHES "\\.\\.\\. ${target}\n")
        message(FATAL_ERROR "add_subdirectory built ${target}:\n${run_output}")
    endif()
endforeach()
if(NOT run_output MATCHES "\\.\\.\\. aesmodule\n")
    message(FATAL_ERROR "add_subdirectory: no target aesmodule:\n${run_output}")
endif()
if(EXISTS ${sub}/aesmodule/googletest OR EXISTS ${sub}/aesmodule/tests)
    message(FATAL_ERROR "add_subdirectory configured the project's tests")
endif()
file(GLOB flag_files ${sub}/aesmodule/CMakeFiles/*/flags.make)
foreach(f IN LISTS flag_files)
    file(READ ${f} flags)
    # -Werror=<one warning> (a hardening flag) is the consumer's to accept;
    # the blanket -Werror is not.
    if(flags MATCHES "-Werror([ \n]|$)")
        message(FATAL_ERROR "add_subdirectory: -Werror in ${f}")
    endif()
endforeach()
if(NOT flag_files)
    message(FATAL_ERROR "add_subdirectory: no flags.make found under ${sub}/aesmodule")
endif()
# The project's own build does use it, when switched on.
file(READ ${BUILD_DIR}/CMakeFiles/aesmodule.dir/flags.make own_flags)
if(WERROR AND NOT own_flags MATCHES "-Werror([ \n]|$)")
    message(FATAL_ERROR "AESMODULE_WERROR is on but the library is built without -Werror")
endif()
set(LIBDIR ${sub}/aesmodule)
expect_signed(${LIBDIR}/libaesmodule.so.1.0.0)
run_host(run ${sub}/consumer)
expect_round_trips("add_subdirectory host" ${LIBDIR}/libaesmodule.so.1)
message(STATUS "add_subdirectory: the library alone, without -Werror; its host runs")
file(REMOVE_RECURSE ${abs_root})
