// SPDX-License-Identifier: Apache-2.0
// Wiping of key material on 32-bit ARM.
#ifndef AESMODULE_CIPHER_WIPE_ARM_H
#define AESMODULE_CIPHER_WIPE_ARM_H

#include "arch/capability.h"

#if AESMODULE_WIPE_ARM32
#include <cstddef>
#include <cstdint>

// Sets len bytes at p (16-byte aligned, len a multiple of 16) to zero with
// stores the compiler must keep: store-multiple instructions of four zeroed
// registers, 16 bytes each, fewer instructions than paired stores or a call
// of memset. Not r7 or r11, either of which may be the frame pointer. The
// asm statement takes p and may read any memory, so the compiler cannot
// drop the stores.
template <size_t len> [[gnu::always_inline]] inline void wipe_secret(void *p)
{
    static_assert(len % 16 == 0);
    register uint32_t z0 __asm__("r4") = 0, z1 __asm__("r5") = 0, z2 __asm__("r6") = 0,
                      z3 __asm__("r8") = 0;
    uint32_t *q = static_cast<uint32_t *>(p);
    __asm__ __volatile__(".rept %c[n]\n\t"
                         "stmia %[q]!, {%[z0], %[z1], %[z2], %[z3]}\n\t"
                         ".endr"
                         : [q] "+r"(q)
                         : [n] "i"(len / 16), [z0] "r"(z0), [z1] "r"(z1), [z2] "r"(z2),
                           [z3] "r"(z3)
                         : "memory");
}
#endif

#endif
