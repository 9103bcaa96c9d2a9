# SPDX-License-Identifier: Apache-2.0
# Tuning flags for single files, one row each: what, where, why. The
# measurements behind them are in the document each row names. No row
# undoes another (a second optimisation level for a file is refused), so the
# rows hold in any order.

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fzero-call-used-regs=used AESMODULE_HAVE_ZERO_CALL_USED_REGS)

# One row of the tuning table: FILES get FLAGS (a space-separated list) on
# architecture ARCH (one of AESMODULE_ARCH's values, "any", or "not-" and a
# value), where the switch IF of arch/capability.h is 1 (or, as "not-" and a
# switch, 0; one that cmake/Architecture.cmake reads back; left out, any
# build), when WHEN holds:
#   always     every build
#   optimised  builds other than Debug
#   debug      Debug builds
#   gcc        GCC only (the flags are GCC's)
#   zero-regs  where the compiler has -fzero-call-used-regs (clang 15 and
#              later, GCC 11 and later)
# REASON says why in a line; WHERE names the document with the measurement.
function(aesmodule_tune)
    cmake_parse_arguments(PARSE_ARGV 0 row "" "ARCH;IF;WHEN;FLAGS;REASON;WHERE" "FILES")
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
    if(row_IF)
        set(wanted 1)
        set(switch ${row_IF})
        if(switch MATCHES "^not-(.*)")
            set(wanted 0)
            set(switch ${CMAKE_MATCH_1})
        endif()
        if(NOT DEFINED AESMODULE_${switch})
            message(FATAL_ERROR "aesmodule_tune: AESMODULE_${switch} is not read back from arch/capability.h")
        endif()
        if(NOT AESMODULE_${switch} EQUAL wanted)
            return()
        endif()
    endif()
    separate_arguments(flags UNIX_COMMAND "${row_FLAGS}")
    # One optimisation level a file and build: a second one would win or
    # lose by the order of the rows. Only a Debug and an optimised row can
    # both give one.
    if(flags MATCHES "(^|;)-O")
        foreach(file IN LISTS row_FILES)
            get_property(earlier GLOBAL PROPERTY aesmodule_tune_level_${file})
            foreach(when IN LISTS earlier)
                if(NOT "${when}|${row_WHEN}" MATCHES "^(optimised\\|debug|debug\\|optimised)$")
                    message(FATAL_ERROR "aesmodule_tune: ${file} gets a second optimisation level (${row_FLAGS}, ${row_WHEN})")
                endif()
            endforeach()
            set_property(GLOBAL APPEND PROPERTY aesmodule_tune_level_${file} ${row_WHEN})
        endforeach()
    endif()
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

aesmodule_tune(FILES digest/sha512.cpp ARCH any IF not-SHA512_NEON WHEN optimised FLAGS -O3
    REASON "the compression unrolled: the library file is hashed at every load"
    WHERE docs/speed.md)
aesmodule_tune(FILES digest/sha512.cpp ARCH arm32 IF SHA512_NEON WHEN optimised FLAGS -O2
    REASON "with the rounds and the schedule in assembly, -O3 is no faster and only larger"
    WHERE docs/speed.md)
aesmodule_tune(FILES digest/sha512.cpp ARCH arm32 IF SHA512_NEON WHEN gcc
    FLAGS "-fno-schedule-insns -fno-gcse -fira-region=one"
    REASON "the integer compression's working variables set up and added back around its assembly without spilled addresses (ARMv5 is better with scheduling)"
    WHERE docs/speed.md)
aesmodule_tune(FILES digest/sha512_neon.cpp ARCH arm32 WHEN always FLAGS -mfpu=neon
    REASON "the NEON compression: the one file built with the NEON flags" WHERE docs/speed.md)
aesmodule_tune(FILES digest/sha512_neon.cpp ARCH arm32 WHEN optimised FLAGS -O3
    REASON "the NEON compression unrolled, like the portable one" WHERE docs/speed.md)
aesmodule_tune(FILES digest/sha512_neon.cpp ARCH arm32 WHEN gcc FLAGS -fno-schedule-insns
    REASON "the sixteen schedule words stay in registers, not spilled around the constants' loads"
    WHERE docs/speed.md)
aesmodule_tune(FILES digest/sha512_avx2.cpp ARCH x86_64 WHEN always FLAGS -mavx2
    REASON "the AVX2 compression: the one file built with the AVX2 flag" WHERE docs/speed.md)
aesmodule_tune(FILES digest/sha512_avx2.cpp ARCH x86_64 WHEN optimised FLAGS -O3
    REASON "the AVX2 compression unrolled, like the portable one" WHERE docs/speed.md)
aesmodule_tune(FILES cipher/aes_hw_armv8.cpp ARCH aarch64 WHEN always FLAGS -march=armv8-a+crypto
    REASON "the ARMv8 AES rounds: the one file built with the AES instructions" WHERE docs/speed.md)
aesmodule_tune(FILES cipher/aes_hw_armv8.cpp ARCH arm32 WHEN always
    FLAGS "-march=armv8-a -mfpu=crypto-neon-fp-armv8 -mfloat-abi=hard"
    REASON "the ARMv8 AES rounds in AArch32: the one file built with the AES instructions"
    WHERE docs/speed.md)
aesmodule_tune(FILES cipher/aes_block.cpp ARCH any WHEN gcc
    FLAGS "-fno-schedule-insns -fno-tree-slp-vectorize"
    REASON "the round state stays in registers (scheduling before allocation spills it on 32-bit ARM)"
    WHERE docs/speed.md)
aesmodule_tune(FILES cipher/aes_block.cpp ARCH arm32 WHEN gcc
    FLAGS "-fno-tree-reassoc -fno-tree-ter -fno-code-hoisting"
    REASON "round-key words loaded in pairs (ldrd) into registers the old state has freed"
    WHERE docs/speed.md)
aesmodule_tune(FILES cipher/aes_key.cpp ARCH any WHEN always FLAGS -O2
    REASON "the loops as written (smaller than -O3), and Debug frames within the wiped stack"
    WHERE docs/speed.md)
aesmodule_tune(FILES cipher/aes_key.cpp ARCH any WHEN gcc
    FLAGS "-fno-schedule-insns -fno-tree-slp-vectorize"
    REASON "fewer instructions a key load; no vector packing of four word stores"
    WHERE docs/speed.md)
aesmodule_tune(FILES cipher/aes_tables.cpp selftest/known_answer.cpp selftest/digest_vector.cpp
                     selftest/long_digest_vector.cpp selftest/cipher_vector.cpp selftest/integrity.cpp
                     selftest/file_reader.cpp module/self_tests.cpp module/load_hooks.cpp
    ARCH any WHEN optimised FLAGS -Os
    REASON "runs once a load: a smaller file is less to hash at every load"
    WHERE docs/speed.md)
aesmodule_tune(FILES module/interface.cpp ARCH arm32 WHEN gcc
    FLAGS "-fno-data-sections -fsection-anchors --param=logical-op-non-short-circuit=0"
    REASON "lock, state and key pointer reached from one anchor; each status test a compare and a branch"
    WHERE docs/speed.md)
# No round-key word outlives a call in a call-used register (from which a
# lazy-binding stub or a signal frame would store it on the stack). Where
# the exported block calls clear the call-used registers themselves
# (AESMODULE_INLINE_BLOCK_WIPE, 32-bit ARM), the block functions leave it.
aesmodule_tune(FILES cipher/aes_key.cpp ARCH any WHEN zero-regs FLAGS -fzero-call-used-regs=used
    REASON "the key schedule clears the call-used registers it used" WHERE docs/mends.md)
aesmodule_tune(FILES cipher/aes_block.cpp ARCH any IF not-INLINE_BLOCK_WIPE WHEN zero-regs
    FLAGS -fzero-call-used-regs=used
    REASON "the block functions clear the call-used registers they used" WHERE docs/mends.md)
