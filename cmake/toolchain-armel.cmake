# Cross build for 32-bit ARM, soft-float EABI (Debian armel: ARMv5TE, no FPU),
# with Debian's arm-linux-gnueabi cross compiler. Tests run under
# qemu-user with the cross sysroot as the loader prefix.
#   apt-get install g++-arm-linux-gnueabi qemu-user
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)

set(AESMODULE_TRIPLET arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${AESMODULE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${AESMODULE_TRIPLET}-g++)
# The compiler's own default is Debian's armel baseline; spelled out so that
# a different compiler build cannot silently change the ABI.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm")
# -Wno-psabi: GCC notes that passing some structures changed in GCC 7.1;
# everything here is built by one compiler, so the note is noise.
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm -Wno-psabi")
# The export check reads the cross-built library with the target's readelf.
set(CMAKE_READELF /usr/bin/${AESMODULE_TRIPLET}-readelf CACHE FILEPATH "readelf for the target")

set(CMAKE_FIND_ROOT_PATH /usr/${AESMODULE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -L /usr/${AESMODULE_TRIPLET})
