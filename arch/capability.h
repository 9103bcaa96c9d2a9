// SPDX-License-Identifier: Apache-2.0
// Which architecture's code is built, and what it can do: the one place
// that reads the compiler's architecture macros. CMake preprocesses this
// header and reads AESMODULE_ARCH and the switches it needs back
// (cmake/Architecture.cmake), so the tuning table and the code always agree.
//
// Each room keeps the small pieces that an architecture does its own way in
// one file for that architecture (cipher/arch_x86_64.h,
// cipher/arch_arm32.h, digest/arch_x86_64.h, digest/arch_arm32.h,
// module/arch_arm32.h), guarded whole by its AESMODULE_ARCH_ switch. The
// portable pieces (cipher/arch_portable.h, digest/arch_portable.h) are
// always compiled; an architecture's file takes from them what it does not
// do its own way, and an architecture without a file takes them all. The
// algorithm files include every one and carry no #if. Whole
// implementations (the NEON and AVX2 compressions) are files of their own,
// each behind a switch below; the stack wipe depths are one table per
// target (module/stack_wipe_depths.h).
#ifndef AESMODULE_ARCH_CAPABILITY_H
#define AESMODULE_ARCH_CAPABILITY_H

// The architecture, exactly one of these set to 1, or none (portable) where
// no architecture matches or the build asks for the portable code whatever
// the processor (AESMODULE_FORCE_PORTABLE, the portable preset: the code of
// every unnamed architecture, built and tested natively).
#if defined(AESMODULE_FORCE_PORTABLE)
#define AESMODULE_ARCH portable
#elif defined(__x86_64__)
#define AESMODULE_ARCH_X86_64 1
#define AESMODULE_ARCH x86_64
#elif defined(__aarch64__)
#define AESMODULE_ARCH_AARCH64 1
#define AESMODULE_ARCH aarch64
#elif defined(__arm__)
#define AESMODULE_ARCH_ARM32 1
#define AESMODULE_ARCH arm32
#elif defined(__s390x__)
#define AESMODULE_ARCH_S390X 1
#define AESMODULE_ARCH s390x
#else
#define AESMODULE_ARCH portable
#endif

#ifndef AESMODULE_ARCH_X86_64
#define AESMODULE_ARCH_X86_64 0
#endif
#ifndef AESMODULE_ARCH_AARCH64
#define AESMODULE_ARCH_AARCH64 0
#endif
#ifndef AESMODULE_ARCH_ARM32
#define AESMODULE_ARCH_ARM32 0
#endif
#ifndef AESMODULE_ARCH_S390X
#define AESMODULE_ARCH_S390X 0
#endif

// What the code can do, decided at compile time.
//
// The exported block calls wipe the stack and clear r0-r3 inline after each
// block (module/arch_arm32.h), so the block functions are built without
// -fzero-call-used-regs (cmake/Architecture.cmake reads this switch back
// for the tuning table, cmake/Tuning.cmake).
#if AESMODULE_ARCH_ARM32
#define AESMODULE_INLINE_BLOCK_WIPE 1
#else
#define AESMODULE_INLINE_BLOCK_WIPE 0
#endif

// The smallest cache line among the CPUs of the architecture: the block
// calls read one word every this many bytes of their tables
// (cipher/table_touch.h).
#if AESMODULE_ARCH_ARM32
#define AESMODULE_CACHE_LINE 32
#elif AESMODULE_ARCH_S390X
#define AESMODULE_CACHE_LINE 256
#else
#define AESMODULE_CACHE_LINE 64
#endif

// SHA-512's 64-bit functions from 32-bit halves on a 32-bit processor, from
// whole words elsewhere (digest/arch_portable.h).
#if __SIZEOF_POINTER__ <= 4
#define AESMODULE_SHA512_HALVES 1
#else
#define AESMODULE_SHA512_HALVES 0
#endif

// A variant chosen at run time (a vector unit the baseline of the
// architecture lacks) is built where its switch here is 1, and picked once
// by the load hook, before the known-answer test that checks it
// (select_digest_code, digest/digest.h).
//
// NEON SHA-512 (digest/sha512_neon.cpp) on 32-bit ARMv7 with the
// hard-float ABI (Debian armhf); soft-float ARM (armel, ARMv5 boards) has no
// NEON and keeps the portable code.
#if AESMODULE_ARCH_ARM32 && defined(__ARM_PCS_VFP) && defined(__ARM_ARCH) && __ARM_ARCH >= 7
#define AESMODULE_SHA512_NEON 1
#else
#define AESMODULE_SHA512_NEON 0
#endif
// The integer SHA-512 schedule and iteration in Thumb-2 assembly
// (digest/arch_arm32.h) where the NEON one is built: the same ARMv7 CPUs,
// for those without NEON. armel (ARMv5) keeps the portable code, and so do
// ARM-state builds (with a frame pointer the iteration's operands do not
// fit in the registers left), unoptimised builds (where each memory
// operand takes an address register of its own) and big-endian ones (the
// assembly takes the low half of a word from its lower address).
#if AESMODULE_SHA512_NEON && defined(__thumb2__) && defined(__OPTIMIZE__) && \
    !defined(__ARM_BIG_ENDIAN)
#define AESMODULE_SHA512_ARMV7_ASM 1
#else
#define AESMODULE_SHA512_ARMV7_ASM 0
#endif
// AVX2 SHA-512 (digest/sha512_avx2.cpp) on x86-64, where the CPU reports
// AVX2 and the operating system saves its registers.
#if AESMODULE_ARCH_X86_64
#define AESMODULE_SHA512_AVX2 1
#else
#define AESMODULE_SHA512_AVX2 0
#endif

// AES in the CPU's own instructions, a whole implementation of the block
// functions in a file of its own, built with its own flags alone. Chosen
// once at load, before the AES known-answer test, where the CPU reports
// the instructions (select_cipher_code, cipher/cipher.h); the table code
// stays for every other CPU. AESMODULE_HW_AES comes from the build option
// of that name (OFF: the table code alone).
#ifndef AESMODULE_HW_AES
#define AESMODULE_HW_AES 1
#endif
// AES-NI on x86-64 (cipher/aes_hw_x86_64.cpp).
#if AESMODULE_ARCH_X86_64 && AESMODULE_HW_AES
#define AESMODULE_AES_HW_X86_64 1
#else
#define AESMODULE_AES_HW_X86_64 0
#endif
// The ARMv8 AES instructions (cipher/aes_hw_armv8.cpp) on aarch64 and on
// hard-float 32-bit ARM.
#if (AESMODULE_ARCH_AARCH64 || (AESMODULE_ARCH_ARM32 && defined(__ARM_PCS_VFP))) && AESMODULE_HW_AES
#define AESMODULE_AES_HW_ARMV8 1
#else
#define AESMODULE_AES_HW_ARMV8 0
#endif
// Either: the block functions dispatch on the choice made at load.
#if AESMODULE_AES_HW_X86_64 || AESMODULE_AES_HW_ARMV8
#define AESMODULE_AES_HW 1
#else
#define AESMODULE_AES_HW 0
#endif

#endif
