# What the tests need beyond the module: GoogleTest and the NIST vectors.
include(GoogleTest)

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

# Cross builds run every test binary through the emulator that the toolchain
# file names (qemu-user); without it every test would fail to start.
if(CMAKE_CROSSCOMPILING)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 aesmodule_emulator)
    if(NOT aesmodule_emulator OR NOT EXISTS "${aesmodule_emulator}")
        message(FATAL_ERROR "cross-built tests need an emulator, none found at '${aesmodule_emulator}': install qemu-user")
    endif()
endif()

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
