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
