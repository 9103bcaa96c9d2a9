# Cross build for IBM Z (s390x), a big-endian 64-bit CPU, with Debian's
# s390x-linux-gnu cross compiler. Not a product target: the suite runs here
# under qemu-user to show that the module's byte order does not depend on the
# host's.
#   apt-get install g++-s390x-linux-gnu qemu-user
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(AESMODULE_TRIPLET s390x-linux-gnu)
set(CMAKE_C_COMPILER ${AESMODULE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${AESMODULE_TRIPLET}-g++)
# The export check reads the cross-built library with the target's readelf.
set(CMAKE_READELF /usr/bin/${AESMODULE_TRIPLET}-readelf CACHE FILEPATH "readelf for the target")

set(CMAKE_FIND_ROOT_PATH /usr/${AESMODULE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-s390x -L /usr/${AESMODULE_TRIPLET})
