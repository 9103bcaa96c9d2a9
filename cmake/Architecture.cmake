# SPDX-License-Identifier: Apache-2.0
# The architecture as the code sees it, and the per-file tuning flags.
#
# AESMODULE_ARCH is read from arch/capability.h, preprocessed by the compiler
# with the project's flags: x86_64, aarch64, arm32, s390x or portable. The
# tuning table below and the code's per-architecture files therefore follow
# one decision; CMake never tests the processor name.

separate_arguments(aesmodule_arch_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
# The portable code whatever the processor: the header then names no
# architecture. Every target that includes it gets the same definition
# (a public one of aesmodule_digest and aesmodule_core, CMakeLists.txt).
option(AESMODULE_FORCE_PORTABLE "Build the portable code whatever the processor (the portable preset)" OFF)
if(AESMODULE_FORCE_PORTABLE)
    list(APPEND aesmodule_arch_flags -DAESMODULE_FORCE_PORTABLE)
endif()
execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${aesmodule_arch_flags} -std=c++20 -x c++ -E -dM
            ${PROJECT_SOURCE_DIR}/arch/capability.h
    OUTPUT_VARIABLE aesmodule_arch_macros
    RESULT_VARIABLE aesmodule_arch_result
    ERROR_VARIABLE aesmodule_arch_error)
if(NOT aesmodule_arch_result EQUAL 0
        OR NOT aesmodule_arch_macros MATCHES "#define AESMODULE_ARCH ([a-z0-9_]+)")
    message(FATAL_ERROR "arch/capability.h: cannot read AESMODULE_ARCH: ${aesmodule_arch_error}")
endif()
set(AESMODULE_ARCH ${CMAKE_MATCH_1})
# The run-time variants the header builds (1 or 0).
foreach(variant SHA512_NEON SHA512_AVX2)
    if(aesmodule_arch_macros MATCHES "#define AESMODULE_${variant} ([01])")
        set(AESMODULE_${variant} ${CMAKE_MATCH_1})
    else()
        message(FATAL_ERROR "arch/capability.h: cannot read AESMODULE_${variant}")
    endif()
endforeach()
message(STATUS "aesmodule architecture: ${AESMODULE_ARCH} (NEON SHA-512 ${AESMODULE_SHA512_NEON}, AVX2 SHA-512 ${AESMODULE_SHA512_AVX2})")

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fzero-call-used-regs=used AESMODULE_HAVE_ZERO_CALL_USED_REGS)

# One row of the tuning table: FILES get FLAGS (a space-separated list) on
# architecture ARCH (one of AESMODULE_ARCH's values, "any", or "not-" and a
# value), when WHEN holds:
#   always     every build
#   optimised  builds other than Debug
#   debug      Debug builds
#   gcc        GCC only (the flags are GCC's)
#   zero-regs  where the compiler has -fzero-call-used-regs (clang 15 and
#              later, GCC 11 and later)
# REASON says why in a line; WHERE names the document with the measurement.
function(aesmodule_tune)
    cmake_parse_arguments(PARSE_ARGV 0 row "" "ARCH;WHEN;FLAGS;REASON;WHERE" "FILES")
    if(NOT row_FILES OR NOT row_ARCH OR NOT row_WHEN OR NOT row_FLAGS OR NOT row_REASON)
        message(FATAL_ERROR "aesmodule_tune: FILES, ARCH, WHEN, FLAGS and REASON are all needed")
    endif()
    if(row_ARCH MATCHES "^not-(.*)")
        if(AESMODULE_ARCH STREQUAL CMAKE_MATCH_1)
            return()
        endif()
    elseif(NOT row_ARCH STREQUAL "any" AND NOT row_ARCH STREQUAL AESMODULE_ARCH)
        return()
    endif()
    separate_arguments(flags UNIX_COMMAND "${row_FLAGS}")
    if(row_WHEN STREQUAL "optimised")
        set(flags "$<$<NOT:$<CONFIG:Debug>>:${flags}>")
    elseif(row_WHEN STREQUAL "debug")
        set(flags "$<$<CONFIG:Debug>:${flags}>")
    elseif(row_WHEN STREQUAL "gcc")
        set(flags "$<$<CXX_COMPILER_ID:GNU>:${flags}>")
    elseif(row_WHEN STREQUAL "zero-regs")
        if(NOT AESMODULE_HAVE_ZERO_CALL_USED_REGS)
            return()
        endif()
    elseif(NOT row_WHEN STREQUAL "always")
        message(FATAL_ERROR "aesmodule_tune: unknown WHEN ${row_WHEN}")
    endif()
    set_property(SOURCE ${row_FILES} DIRECTORY ${PROJECT_SOURCE_DIR}
        APPEND PROPERTY COMPILE_OPTIONS "${flags}")
endfunction()
