// SPDX-License-Identifier: Apache-2.0
// The module frame's piece for 32-bit ARM: the block wipe, inline
// (AESMODULE_INLINE_BLOCK_WIPE). Guarded whole by AESMODULE_ARCH_ARM32
// (arch/capability.h).
#ifndef AESMODULE_MODULE_ARCH_ARM32_H
#define AESMODULE_MODULE_ARCH_ARM32_H

#include "arch/capability.h"

#if AESMODULE_ARCH_ARM32
#include "module/stack_wipe_depths.h"

static_assert(AESMODULE_INLINE_BLOCK_WIPE);
static_assert(stack_wipe::block_wipe_depth % 16 == 0);

// The block transforms' frames (nine saved registers and their spills)
// reach below the caller's stack pointer by less than block_wipe_depth.
// Four zeroed call-used registers store those bytes in multiple-register
// stores of 16 bytes each, without a call and without moving the stack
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
    __asm__ __volatile__("movs\tr0, #0\n\t"
                         "movs\tr1, #0\n\t"
                         "movs\tr2, #0\n\t"
                         "movs\tr3, #0\n\t"
                         "sub\tip, sp, %[depth]\n\t"
                         ".rept %c[stores]\n\t"
                         "stmia\tip!, {r0, r1, r2, r3}\n\t"
                         ".endr"
                         :
                         : [depth] "I"(stack_wipe::block_wipe_depth),
                           [stores] "i"(stack_wipe::block_wipe_depth / 16)
                         : "r0", "r1", "r2", "r3", "ip", "memory");
}
#endif

#endif
