# SPDX-License-Identifier: Apache-2.0
# The architecture as the code sees it.
#
# AESMODULE_ARCH is read from arch/capability.h, preprocessed by the compiler
# with the project's flags: x86_64, aarch64, arm32, s390x or portable; so
# are the switches the build needs. The tuning table (cmake/Tuning.cmake)
# and the code's per-architecture files therefore follow one decision;
# CMake never tests the processor name.

separate_arguments(aesmodule_arch_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
# The portable code whatever the processor: the header then names no
# architecture. Every target that includes it gets the same definition
# (a public one of aesmodule_digest and aesmodule_core, CMakeLists.txt).
option(AESMODULE_FORCE_PORTABLE "Build the portable code whatever the processor (the portable preset)" OFF)
if(AESMODULE_FORCE_PORTABLE)
    list(APPEND aesmodule_arch_flags -DAESMODULE_FORCE_PORTABLE)
endif()
# The build option that the header reads (ModuleOptions.cmake).
if(AESMODULE_HW_AES)
    set(aesmodule_hw_aes 1)
else()
    set(aesmodule_hw_aes 0)
endif()
execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${aesmodule_arch_flags} -std=c++20 -x c++ -E -dM
            -DAESMODULE_HW_AES=${aesmodule_hw_aes}
            ${PROJECT_SOURCE_DIR}/arch/capability.h
    OUTPUT_VARIABLE aesmodule_arch_macros
    RESULT_VARIABLE aesmodule_arch_result
    ERROR_VARIABLE aesmodule_arch_error)
if(NOT aesmodule_arch_result EQUAL 0
        OR NOT aesmodule_arch_macros MATCHES "#define AESMODULE_ARCH ([a-z0-9_]+)")
    message(FATAL_ERROR "arch/capability.h: cannot read AESMODULE_ARCH: ${aesmodule_arch_error}")
endif()
set(AESMODULE_ARCH ${CMAKE_MATCH_1})
# The run-time variants the header builds, and whether the block wipe is
# inline (1 or 0).
foreach(variant SHA512_NEON SHA512_AVX2 AES_HW_X86_64 AES_HW_ARMV8 INLINE_BLOCK_WIPE)
    if(aesmodule_arch_macros MATCHES "#define AESMODULE_${variant} ([01])")
        set(AESMODULE_${variant} ${CMAKE_MATCH_1})
    else()
        message(FATAL_ERROR "arch/capability.h: cannot read AESMODULE_${variant}")
    endif()
endforeach()
message(STATUS "aesmodule architecture: ${AESMODULE_ARCH} (NEON SHA-512 ${AESMODULE_SHA512_NEON}, AVX2 SHA-512 ${AESMODULE_SHA512_AVX2}, AES-NI ${AESMODULE_AES_HW_X86_64}, ARMv8 AES ${AESMODULE_AES_HW_ARMV8}, inline block wipe ${AESMODULE_INLINE_BLOCK_WIPE})")
