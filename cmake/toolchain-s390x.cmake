# SPDX-License-Identifier: Apache-2.0
# Cross build for IBM Z (s390x), a big-endian 64-bit CPU, with Debian's
# s390x-linux-gnu cross compiler. Not a product target: the suite runs here
# under qemu-user to show that the module's byte order does not depend on the
# host's.
#   apt-get install g++-s390x-linux-gnu qemu-user
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(AESMODULE_QEMU qemu-s390x)
set(AESMODULE_TRIPLET s390x-linux-gnu)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
