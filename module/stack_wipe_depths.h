// SPDX-License-Identifier: Apache-2.0
// How deep the stack wipes reach, one row per target: the bytes below the
// caller's stack pointer that the key expansion's, one block transform's
// and the self-test sequence's work on a key (the AES known-answer test)
// may reach, and the store that the
// wipes write them with. tests/module/stack_depth_test.cpp measures the
// work's frames against these on every target, so that a change of the
// code that deepens a frame fails there. An architecture whose frames were
// never measured gets conservative depths, never another architecture's.
#ifndef AESMODULE_STACK_WIPE_DEPTHS_H
#define AESMODULE_STACK_WIPE_DEPTHS_H

#include "arch/capability.h"

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AESMODULE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(AESMODULE_ADDRESS_SANITIZER)
#define AESMODULE_ADDRESS_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AESMODULE_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(AESMODULE_THREAD_SANITIZER)
#define AESMODULE_THREAD_SANITIZER 1
#endif

namespace stack_wipe {

// Bytes below the caller's stack pointer: after a key load, after one
// block, after the self-test sequence. Start-up works on a key only in the
// AES known-answer test (its key load and blocks, beneath the sequence's
// own frame) and in the load hook's wipe of the key context; the SHA-512
// known answers and the integrity check before it reach deeper, over
// public bytes, and the start-up wipe does not follow them: a host may load
// the library from a thread of the smallest stack (16 KiB) beneath the
// loader's frames.
struct depths {
    size_t key, block, start_up;
};

#if AESMODULE_ARCH_X86_64
// The frames of the key expansion (set_cipher_key and the wipe_secret it
// calls) and of one block transform (with the table touching it calls),
// and the start-up's work on a key, with a margin.
constexpr depths target_depths = {.key = 160, .block = 96, .start_up = 320};
// Sixteen bytes a store with SSE2. Aligned to 8 bytes only, so that no
// padding is left unwiped between the area and the top of the frame.
typedef unsigned int chunk __attribute__((vector_size(16), aligned(8)));

#elif AESMODULE_ARCH_AARCH64
// The key expansion's, one block transform's and the start-up's work on a
// key, with a margin.
constexpr depths target_depths = {.key = 64, .block = 64, .start_up = 384};
// One str of a 64-bit register a store (stp pairs them).
typedef unsigned long long chunk;

#elif AESMODULE_ARCH_ARM32
// Exactly the frames measured, rounded up to whole stores: every store less
// is an instruction less in each call on the small cores this module
// targets. Without unaligned access (armel's ARMv5) the block transforms
// store their output with memcpy, whose frame lies below theirs
// (docs/speed.md). The start-up wipe runs once: its work on a key with a
// margin.
#if defined(__ARM_FEATURE_UNALIGNED)
constexpr depths target_depths = {.key = 64, .block = 64, .start_up = 256};
#else
constexpr depths target_depths = {.key = 64, .block = 96, .start_up = 256};
#endif
// One strd a store.
typedef unsigned long long chunk;

#elif AESMODULE_ARCH_S390X
// Every frame carries a 160-byte register save area. The key expansion's
// and one block transform's frames (the transform calls the table
// touching, so it has a frame of its own), and the start-up's work on a
// key, with a margin.
constexpr depths target_depths = {.key = 192, .block = 128, .start_up = 896};
// One stg a store. s390x puts a frame's locals right below its caller's
// stack pointer: the area is aligned to 8 bytes only, so that no padding
// is left unwiped there.
typedef unsigned long long chunk;

#else
// Never measured: several times what any measured target needs, so that a
// new target starts safe and the stack-depth test tells what it needs, and
// within the stack that include/aesmodule.h states (1 KiB beneath each
// call's caller, with the wipe's own frame; 4 KiB for start-up).
constexpr depths target_depths = {.key = 768, .block = 768, .start_up = 2048};
typedef unsigned long long chunk;
#endif

// The depths in force. Built with AddressSanitizer (a test build only),
// every local sits between red zones and unoptimised code keeps each value
// in its own slot: the frames reach kilobytes deep whatever the
// architecture. With ThreadSanitizer (a test build too) every function
// calls into its runtime on entry, exit and each memory access, whose
// frames lie below the work's. An inline block wipe
// (AESMODULE_INLINE_BLOCK_WIPE: 32-bit ARM, which no sanitizer build
// targets) keeps the target's depth.
#if defined(AESMODULE_ADDRESS_SANITIZER)
constexpr depths sanitizer_depths = {.key = 4096, .block = 8192, .start_up = 8192};
#elif defined(AESMODULE_THREAD_SANITIZER)
constexpr depths sanitizer_depths = {.key = 1024, .block = 1024, .start_up = 16384};
#endif

#if defined(AESMODULE_ADDRESS_SANITIZER) || defined(AESMODULE_THREAD_SANITIZER)
constexpr size_t key_wipe_depth = sanitizer_depths.key;
constexpr size_t block_wipe_depth =
    AESMODULE_INLINE_BLOCK_WIPE ? target_depths.block : sanitizer_depths.block;
constexpr size_t start_up_wipe_depth = sanitizer_depths.start_up;
#else
constexpr size_t key_wipe_depth = target_depths.key;
constexpr size_t block_wipe_depth = target_depths.block;
constexpr size_t start_up_wipe_depth = target_depths.start_up;
#endif

} // namespace stack_wipe

#endif
