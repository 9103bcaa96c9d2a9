# SPDX-License-Identifier: Apache-2.0
# Cross build for 32-bit ARM, soft-float EABI (Debian armel: ARMv5TE, no FPU),
# with Debian's arm-linux-gnueabi cross compiler. Tests run under
# qemu-user with the cross sysroot as the loader prefix.
#   apt-get install g++-arm-linux-gnueabi qemu-user
set(CMAKE_SYSTEM_PROCESSOR armv5tel)

set(AESMODULE_QEMU qemu-arm)
set(AESMODULE_TRIPLET arm-linux-gnueabi)
# The compiler's own default is Debian's armel baseline; spelled out so that
# a different compiler build cannot silently change the ABI.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm")
# -Wno-psabi: GCC notes that passing some structures changed in GCC 7.1;
# everything here is built by one compiler, so the note is noise.
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm -Wno-psabi")

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
