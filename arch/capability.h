// SPDX-License-Identifier: Apache-2.0
// Which architecture's code is built: the one place that reads the
// compiler's architecture macros. CMake preprocesses this header and reads
// AESMODULE_ARCH back (cmake/Architecture.cmake), so the tuning table and
// the code always agree on the architecture.
//
// Each per-architecture file is guarded whole by one of the AESMODULE_
// switches below and has a portable version beside it, guarded by the
// switch's negation; the algorithm files include both and carry no #if. An
// architecture not named here builds the portable code.
#ifndef AESMODULE_ARCH_CAPABILITY_H
#define AESMODULE_ARCH_CAPABILITY_H

// The architecture, exactly one of these set to 1.
#if defined(__x86_64__)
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
// None of the above: the portable code, and conservative stack wipes.
#define AESMODULE_ARCH_PORTABLE \
    (!AESMODULE_ARCH_X86_64 && !AESMODULE_ARCH_AARCH64 && !AESMODULE_ARCH_ARM32 && !AESMODULE_ARCH_S390X)

// What each architecture's files provide, decided at compile time.
//
// Key schedule (cipher/aes_key_x86_64.h): byte indices from the low and
// high byte registers, and the decryption words computed during the
// expansion.
#define AESMODULE_AES_KEY_X86_64 AESMODULE_ARCH_X86_64
// Key context wipe (cipher/wipe_x86_64.h, cipher/wipe_arm.h).
#define AESMODULE_WIPE_X86_64 AESMODULE_ARCH_X86_64
#define AESMODULE_WIPE_ARM32 AESMODULE_ARCH_ARM32
// Block rounds' table addressing (cipher/aes_block_x86_64.h,
// cipher/aes_block_arm.h).
#define AESMODULE_AES_BLOCK_X86_64 AESMODULE_ARCH_X86_64
#define AESMODULE_AES_BLOCK_ARM32 AESMODULE_ARCH_ARM32
// The exported block calls wipe the stack and clear r0-r3 inline after each
// block (module/module.h), so the block functions are built without
// -fzero-call-used-regs (CMakeLists.txt reads this from AESMODULE_ARCH).
#define AESMODULE_INLINE_BLOCK_WIPE AESMODULE_ARCH_ARM32
// ARMv8 AES instructions (cipher/aes_hw_armv8.cpp) on aarch64 and on
// hard-float 32-bit ARM, chosen at load where the CPU reports them.
#if AESMODULE_ARCH_AARCH64 || (AESMODULE_ARCH_ARM32 && defined(__ARM_PCS_VFP))
#define AESMODULE_AES_HW_ARMV8 1
#else
#define AESMODULE_AES_HW_ARMV8 0
#endif

// Stack wipe depths and stores (module/stack_wipe_<arch>.h, one per
// architecture whose frames were measured; module/stack_wipe_generic.h
// for any other).
#define AESMODULE_STACK_WIPE_X86_64 AESMODULE_ARCH_X86_64
#define AESMODULE_STACK_WIPE_AARCH64 AESMODULE_ARCH_AARCH64
#define AESMODULE_STACK_WIPE_ARM32 AESMODULE_ARCH_ARM32
#define AESMODULE_STACK_WIPE_S390X AESMODULE_ARCH_S390X
#define AESMODULE_STACK_WIPE_GENERIC AESMODULE_ARCH_PORTABLE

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

// SHA-512 message schedule two words at a time in SSE2, the x86-64
// baseline (digest/sha512_x86_64.h).
#define AESMODULE_SHA512_SSE2 AESMODULE_ARCH_X86_64
// SHA-512's 64-bit functions from 32-bit halves on a 32-bit processor
// (digest/sha512_functions_halves.h), from whole words elsewhere.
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
// (digest/sha512_armv7.h) where the NEON one is built: the same ARMv7 CPUs,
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

#endif
