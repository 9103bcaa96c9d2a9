# SPDX-License-Identifier: Apache-2.0
# Cross build for 32-bit ARM, hard-float EABI (Debian armhf: ARMv7-A, VFPv3-D16,
# Thumb-2), with Debian's arm-linux-gnueabihf cross compiler. Tests run under
# qemu-user with the cross sysroot as the loader prefix.
#   apt-get install g++-arm-linux-gnueabihf qemu-user
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(AESMODULE_QEMU qemu-arm)
set(AESMODULE_TRIPLET arm-linux-gnueabihf)
# The compiler's own default is Debian's armhf baseline; spelled out so that
# a different compiler build cannot silently change the ABI.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
# -Wno-psabi: GCC notes that passing some structures changed in GCC 7.1;
# everything here is built by one compiler, so the note is noise.
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb -Wno-psabi")

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
