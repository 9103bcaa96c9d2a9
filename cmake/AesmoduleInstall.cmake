# SPDX-License-Identifier: Apache-2.0
# Installed layout, for CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR
# relative to the prefix or absolute:
#   <libdir>/libaesmodule.so.1.0.0           the library (component Runtime)
#   <libdir>/libaesmodule.so.1.0.0.sha512    its signature, made from the installed file
#   <libdir>/libaesmodule.so.1 (+ .sha512)   the SONAME link and its signature link
#   <libdir>/libaesmodule.so (+ .sha512)     the development link (component Development)
#   <includedir>/aesmodule.h
#   <libdir>/pkgconfig/aesmodule.pc
#   <libdir>/cmake/aesmodule/                find_package(aesmodule 1): aesmodule::aesmodule
#   <bindir>/aesmodule-cli                   the demo host (component Tools)
#   <bindir>/aesmodule-resign                re-signs the library after a rewrite (Tools)
#   <mandir>/man3/aesmodule.3, fips_*.3      the API manual (Development)
#   <docdir>/                                README, security policy, packaging and
#                                            cross-build notes (Development)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(aesmodule_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS aesmodule aesmodule_headers EXPORT aesmodule-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Runtime
        NAMELINK_COMPONENT Development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/aesmodule.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(TARGET aesmodule-cli)
    install(TARGETS aesmodule-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
endif()
if(PROJECT_IS_TOP_LEVEL)
    install(PROGRAMS tools/resign-library.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME aesmodule-resign COMPONENT Tools)
    install(FILES docs/man/aesmodule-resign.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)
    # aesmodule(3), and one page per exported function that sources it
    # (.so), so that "man 3 fips_setkey" finds it.
    install(FILES
        docs/man/aesmodule.3
        docs/man/fips_setkey.3 docs/man/fips_encrypt.3 docs/man/fips_decrypt.3 docs/man/fips_getstatus.3
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Development)
    install(FILES README.md docs/security-policy.md docs/packaging.md docs/cross.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Development)
endif()

# Where the install step writes into: DESTDIR, then the directory itself if
# it is absolute, else the prefix of this install (cmake --install --prefix
# may differ from the configured one) and the directory.
function(aesmodule_install_dir out dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "\$ENV{DESTDIR}${dir}" PARENT_SCOPE)
    else()
        set(${out} "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
aesmodule_install_dir(aesmodule_libdir_code "${CMAKE_INSTALL_LIBDIR}")

# The installed library is signed from the installed file, after anything
# the install did to it (--strip), and every name it is installed under gets
# its signature beside it. These files are listed in install_manifest.txt.
install(CODE "
    set(aesmodule_dir \"${aesmodule_libdir_code}\")
    message(STATUS \"Signing: \${aesmodule_dir}/$<TARGET_FILE_NAME:aesmodule>\")
    execute_process(COMMAND \"\${CMAKE_COMMAND}\"
        \"-DFILE=\${aesmodule_dir}/$<TARGET_FILE_NAME:aesmodule>\"
        \"-DLINKS=$<TARGET_SONAME_FILE_NAME:aesmodule>\"
        -P \"${PROJECT_SOURCE_DIR}/cmake/sign_library.cmake\"
        COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES
        \"\${aesmodule_dir}/$<TARGET_FILE_NAME:aesmodule>.sha512\"
        \"\${aesmodule_dir}/$<TARGET_SONAME_FILE_NAME:aesmodule>.sha512\")
    " COMPONENT Runtime)
install(CODE "
    set(aesmodule_dir \"${aesmodule_libdir_code}\")
    file(REMOVE \"\${aesmodule_dir}/$<TARGET_LINKER_FILE_NAME:aesmodule>.sha512\")
    file(CREATE_LINK \"$<TARGET_FILE_NAME:aesmodule>.sha512\"
        \"\${aesmodule_dir}/$<TARGET_LINKER_FILE_NAME:aesmodule>.sha512\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES
        \"\${aesmodule_dir}/$<TARGET_LINKER_FILE_NAME:aesmodule>.sha512\")
    " COMPONENT Development)

# pkg-config: written at install time, for the prefix installed into.
aesmodule_install_dir(aesmodule_pcdir_code "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
install(CODE "
    set(AESMODULE_PC_OUT \"${aesmodule_pcdir_code}/aesmodule.pc\")
    set(AESMODULE_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(AESMODULE_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(AESMODULE_PC_VERSION \"${PROJECT_VERSION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_pkgconfig.cmake\")
    " COMPONENT Development)

# CMake package.
set(aesmodule_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/aesmodule)
install(EXPORT aesmodule-targets NAMESPACE aesmodule::
    DESTINATION ${aesmodule_cmakedir} COMPONENT Development)
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/aesmodule-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_SOURCE_DIR}/cmake/aesmodule-config.cmake
    ${PROJECT_BINARY_DIR}/aesmodule-config-version.cmake
    DESTINATION ${aesmodule_cmakedir} COMPONENT Development)

# The header's version macros spell the project's version.
if(aesmodule_tests)
    add_test(NAME header_version_matches_project
        COMMAND ${CMAKE_COMMAND} -DHEADER=${PROJECT_SOURCE_DIR}/include/aesmodule.h
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/check_version_macros.cmake)
endif()
