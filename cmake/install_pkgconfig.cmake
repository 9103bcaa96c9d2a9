# SPDX-License-Identifier: Apache-2.0
# Part of the install step: writes aesmodule.pc for the prefix being
# installed into. Set by the caller: AESMODULE_PC_OUT (the file, DESTDIR
# included), AESMODULE_PC_LIBDIR and AESMODULE_PC_INCLUDEDIR (relative to
# the prefix or absolute), AESMODULE_PC_VERSION; CMAKE_INSTALL_PREFIX.
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${AESMODULE_PC_${kind}}")
        set(pc_${kind} "${AESMODULE_PC_${kind}}")
    else()
        set(pc_${kind} "\${prefix}/${AESMODULE_PC_${kind}}")
    endif()
endforeach()
message(STATUS "Installing: ${AESMODULE_PC_OUT}")
file(WRITE "${AESMODULE_PC_OUT}" "\
prefix=${CMAKE_INSTALL_PREFIX}
libdir=${pc_LIBDIR}
includedir=${pc_INCLUDEDIR}

Name: aesmodule
Description: AES single-block encryption module with power-up self-tests
Version: ${AESMODULE_PC_VERSION}
Libs: -L\${libdir} -laesmodule
Cflags: -I\${includedir}
")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${AESMODULE_PC_OUT}")
