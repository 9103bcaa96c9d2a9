# SPDX-License-Identifier: Apache-2.0
# cmake -DTOOLCHAIN=<toolchain file> -P print_emulator.cmake
# Prints the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR, its words
# joined by "|", so that scripts run a target's programs exactly as the
# cross tests do.
cmake_minimum_required(VERSION 3.25)
include(${TOOLCHAIN})
string(REPLACE ";" "|" words "${CMAKE_CROSSCOMPILING_EMULATOR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${words}")
