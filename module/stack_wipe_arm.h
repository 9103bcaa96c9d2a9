// SPDX-License-Identifier: Apache-2.0
// Stack wipe depths on 32-bit ARM, and its block wipe, inline. Included by
// module/stack_wipe_arch.h only.
#ifndef AESMODULE_STACK_WIPE_ARM_H
#define AESMODULE_STACK_WIPE_ARM_H

#include "arch/capability.h"

#if AESMODULE_STACK_WIPE_ARM32

#include <cstddef>

namespace stack_wipe::arch {
// Exactly the frames measured, rounded up to whole stores: every store less
// is an instruction less in each call on the small cores this module
// targets. Without unaligned access (armel's ARMv5) the block transforms
// store their output with memcpy, whose frame lies below theirs: 84 bytes
// deep against 48 on armhf.
constexpr size_t key_depth = 64;
#if defined(__ARM_FEATURE_UNALIGNED)
constexpr size_t block_depth = 64;
#define AESMODULE_ARM_BLOCK_WIPE_STORES "stmia\tip!, {r0, r1, r2, r3}\n\t" \
    "stmia\tip!, {r0, r1, r2, r3}\n\t" "stmia\tip!, {r0, r1, r2, r3}\n\t" "stmia\tip!, {r0, r1, r2, r3}"
#define AESMODULE_ARM_BLOCK_WIPE_SUB "sub\tip, sp, #64\n\t"
#else
constexpr size_t block_depth = 96;
#define AESMODULE_ARM_BLOCK_WIPE_STORES "stmia\tip!, {r0, r1, r2, r3}\n\t" \
    "stmia\tip!, {r0, r1, r2, r3}\n\t" "stmia\tip!, {r0, r1, r2, r3}\n\t" \
    "stmia\tip!, {r0, r1, r2, r3}\n\t" "stmia\tip!, {r0, r1, r2, r3}\n\t" "stmia\tip!, {r0, r1, r2, r3}"
#define AESMODULE_ARM_BLOCK_WIPE_SUB "sub\tip, sp, #96\n\t"
#endif
// At start-up, the frames of the AES known-answer test below the load hook
// (the only start-up work on a key), with a margin: a wipe that runs once.
constexpr size_t start_up_depth = 256;
constexpr bool block_wipe_inline = true;
// One strd a store.
typedef unsigned long long chunk;
} // namespace stack_wipe::arch

// The block transforms' frames (nine saved registers and their spills)
// reach below the caller's stack pointer by less than block_depth. Four
// zeroed call-used registers store those bytes in multiple-register stores
// of 16 bytes each, without a call and without moving the stack
// pointer (nothing runs below it meanwhile but a signal handler, whose frame
// would overwrite the same words). They are also the call-used registers in
// which the block functions (built without -fzero-call-used-regs on ARM)
// may leave state or round-key words: afterwards r0 to r3 are zero and ip
// holds the stack pointer; lr holds whatever the transform left in it until
// the caller's next call, the unlock, overwrites it. Ordinary C++ stores
// would need a frame of their own (a call, and eight paired stores), so
// this is a small asm statement; the compiler cannot remove it.
inline void wipe_block_stack()
{
    __asm__ __volatile__(
        "movs\tr0, #0\n\t"
        "movs\tr1, #0\n\t"
        "movs\tr2, #0\n\t"
        "movs\tr3, #0\n\t"
        AESMODULE_ARM_BLOCK_WIPE_SUB
        AESMODULE_ARM_BLOCK_WIPE_STORES
        :
        :
        : "r0", "r1", "r2", "r3", "ip", "memory");
}

#endif

#endif
