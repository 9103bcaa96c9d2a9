# SPDX-License-Identifier: Apache-2.0
# What the tests need beyond the module: GoogleTest and the NIST vectors.
include(GoogleTest)

# Cross builds run every test binary through the emulator that the toolchain
# file names (qemu-user); without it every test would fail to start. A
# toolchain file of one's own (a distribution's recipe) names none: then
# either name one or build the library alone.
if(CMAKE_CROSSCOMPILING)
    set(aesmodule_emulator "")
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 aesmodule_emulator)
    endif()
    if(NOT aesmodule_emulator)
        message(FATAL_ERROR "cross-built tests run under an emulator, and this toolchain names none: "
            "set CMAKE_CROSSCOMPILING_EMULATOR (for example \"qemu-arm;-L;/usr/arm-linux-gnueabihf\"), "
            "or configure with -DBUILD_TESTING=OFF to build and install the library alone")
    endif()
    if(NOT EXISTS "${aesmodule_emulator}")
        find_program(aesmodule_emulator_path "${aesmodule_emulator}" NO_CACHE)
        if(NOT aesmodule_emulator_path)
            message(FATAL_ERROR "CMAKE_CROSSCOMPILING_EMULATOR names '${aesmodule_emulator}', which is not there: "
                "install qemu-user, or configure with -DBUILD_TESTING=OFF to build and install the library alone")
        endif()
    endif()
endif()

# GoogleTest is compiled here, for whichever target this tree is built for,
# from the sources of Debian's googletest package: one path for the native
# and the cross builds, and nothing is downloaded. Only gtest and gtest_main
# (GTest::gtest, GTest::gtest_main); no gmock, nothing installed.
set(AESMODULE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${AESMODULE_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${AESMODULE_GTEST_SOURCE_DIR}: install googletest")
endif()
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory(${AESMODULE_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
    EXCLUDE_FROM_ALL SYSTEM)

# NIST CAVP response files from Debian's python3-cryptography-vectors. They
# are read on the build host, also by the emulated cross test binaries, so
# the search ignores the cross sysroot.
find_path(AESMODULE_CAVP_DIR
    NAMES ciphers/AES/ECB/ECBGFSbox128.rsp
    PATHS /usr/lib/python3/dist-packages/cryptography_vectors
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT AESMODULE_CAVP_DIR)
    message(FATAL_ERROR "NIST CAVP vectors not found: install python3-cryptography-vectors")
endif()
