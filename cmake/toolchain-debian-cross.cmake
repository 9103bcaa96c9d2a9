# SPDX-License-Identifier: Apache-2.0
# Shared part of the cross toolchain files: Debian's cross compiler for
# AESMODULE_TRIPLET, its readelf, its sysroot /usr/<triplet>, and qemu-user
# (AESMODULE_QEMU) to run the tests with that sysroot as the loader prefix.
# The including file sets AESMODULE_TRIPLET, AESMODULE_QEMU and
# CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${AESMODULE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${AESMODULE_TRIPLET}-g++)
# The export check reads the cross-built library with the target's readelf.
set(CMAKE_READELF /usr/bin/${AESMODULE_TRIPLET}-readelf CACHE FILEPATH "readelf for the target")

set(CMAKE_FIND_ROOT_PATH /usr/${AESMODULE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Architecture-independent packages (nlohmann-json3-dev) install their
# headers in the build host's /usr/include, outside the target's tree above;
# Debian's cross compilers search it too. cli/CMakeLists.txt looks there.
set(AESMODULE_ARCH_INDEPENDENT_INCLUDE /usr/include)

# The loader searches its default directories (/lib/<triplet>, the host's
# ld.so.cache) after LD_LIBRARY_PATH. On a host that also has Debian's multiarch
# libc for the target, those resolve to that libc rather than the cross
# sysroot's, which does not match the cross loader: the sysroot comes first.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${AESMODULE_QEMU} -L /usr/${AESMODULE_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${AESMODULE_TRIPLET}/lib)
