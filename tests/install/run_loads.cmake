# SPDX-License-Identifier: Apache-2.0
# cmake -DHOST_LINKED=<exe> -DHOST_DLOPEN=<exe> [-DEMULATOR=<cmd|args>]
#       -DREAL_NAME=libaesmodule.so.X.Y.Z
#       ( -DLIBDIR=<dir>
#       | -DINSTALL_FROM=<build dir> -DSTAGE=<dir> -DINSTALL_LIBDIR=<libdir> )
#       -P run_loads.cmake
# Loads the library from LIBDIR three ways (linked host by SONAME, dlopen of
# the SONAME, dlopen of the development link by path) and checks each: the
# loader reports the expected file name, the integrity check passes, the
# status is 0 and the FIPS-197 examples come out right both ways.
# With INSTALL_FROM, first installs that build tree (--strip) into STAGE
# (under DESTDIR when INSTALL_LIBDIR is absolute) and checks the installed
# signature files (ldconfig quiet about them) and the install manifest, and afterwards that a host
# linked by SONAME fails the integrity check without the SONAME's signature.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../signature_layout.cmake)
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
string(REGEX REPLACE "\\.so\\..*" ".so" DEV_NAME "${REAL_NAME}")
string(REGEX REPLACE "(\\.so\\.[0-9]+)\\..*" "\\1" SONAME "${REAL_NAME}")

if(INSTALL_FROM)
    file(REMOVE_RECURSE "${STAGE}")
    if(IS_ABSOLUTE "${INSTALL_LIBDIR}")
        set(LIBDIR "${STAGE}${INSTALL_LIBDIR}")
        set(install_cmd ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
            ${CMAKE_COMMAND} --install ${INSTALL_FROM} --strip)
    else()
        set(LIBDIR "${STAGE}/${INSTALL_LIBDIR}")
        set(install_cmd ${CMAKE_COMMAND} --install ${INSTALL_FROM} --prefix ${STAGE} --strip)
    endif()
    execute_process(COMMAND ${install_cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "install failed:\n${out}")
    endif()

    # The signature is made from the installed (stripped) file; the other
    # names' signatures are relative links to it.
    if(IS_SYMLINK "${LIBDIR}/${REAL_NAME}.sha512")
        message(FATAL_ERROR "${LIBDIR}/${REAL_NAME}.sha512 is a symbolic link, not the signature itself")
    endif()
    aesmodule_expect_signature("${LIBDIR}/${REAL_NAME}")
    foreach(name ${SONAME} ${DEV_NAME})
        set(link "${LIBDIR}/${name}.sha512")
        if(NOT IS_SYMLINK "${link}")
            message(FATAL_ERROR "${link} is not a symbolic link")
        endif()
        file(READ_SYMLINK "${link}" target)
        if(NOT target STREQUAL "${REAL_NAME}.sha512")
            message(FATAL_ERROR "${link} points to '${target}', expected '${REAL_NAME}.sha512'")
        endif()
    endforeach()
    # ldconfig, which every later package install runs on the library
    # directory, stays quiet about the installed signature names.
    aesmodule_expect_ldconfig_quiet("${LIBDIR}" "${STAGE}-ldconfig")
    file(STRINGS "${INSTALL_FROM}/install_manifest.txt" manifest)
    foreach(name ${REAL_NAME} ${SONAME} ${DEV_NAME})
        if(NOT "${LIBDIR}/${name}.sha512" IN_LIST manifest)
            message(FATAL_ERROR "install_manifest.txt lacks ${LIBDIR}/${name}.sha512:\n${manifest}")
        endif()
    endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run_host.cmake)

# way | host | argument | the file name the loader must report
set(ways
    "linked by SONAME|${HOST_LINKED}||${LIBDIR}/${SONAME}"
    "dlopen of the SONAME|${HOST_DLOPEN}|${SONAME}|${LIBDIR}/${SONAME}"
    "dlopen of the development link|${HOST_DLOPEN}|${LIBDIR}/${DEV_NAME}|${LIBDIR}/${DEV_NAME}")
foreach(row IN LISTS ways)
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 way)
    list(GET row 1 host)
    list(GET row 2 arg)
    list(GET row 3 expected_name)
    run_host(run ${host} ${arg})
    expect_round_trips("${way}" "${expected_name}")
endforeach()

if(INSTALL_FROM)
    # The loader reports the SONAME's path, so the module looks for the
    # SONAME's signature, not for the real file's.
    file(RENAME "${LIBDIR}/${SONAME}.sha512" "${LIBDIR}/${SONAME}.sha512.away")
    run_host(run ${HOST_LINKED})
    file(RENAME "${LIBDIR}/${SONAME}.sha512.away" "${LIBDIR}/${SONAME}.sha512")
    string(REPLACE "." "\\." sig_re "${LIBDIR}/${SONAME}.sha512")
    if(NOT run_rc EQUAL 1 OR NOT run_out MATCHES "Unable to find signature file ${sig_re}\n.*\nstatus -1\n$")
        message(FATAL_ERROR "without ${SONAME}.sha512: expected the signature file not found and status -1\n${run_report}")
    endif()
    message(STATUS "without ${SONAME}.sha512: status -1, as it must be")
endif()
