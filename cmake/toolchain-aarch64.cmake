# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit ARM (Debian arm64: ARMv8-A, little-endian, LP64),
# with Debian's aarch64-linux-gnu cross compiler. Tests run under qemu-user
# with the cross sysroot as the loader prefix. No page-size option at the
# link: boards run kernels with 4, 16 or 64 KiB pages, and the linker's
# default for this target (64 KiB) lays the segments out for all three.
#   apt-get install g++-aarch64-linux-gnu qemu-user
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(AESMODULE_QEMU qemu-aarch64)
set(AESMODULE_TRIPLET aarch64-linux-gnu)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
