// SPDX-License-Identifier: Apache-2.0
// The AES room's pieces for 32-bit ARM: the round tables' addressing and
// the key context wipe; the key schedule's helpers are the portable ones.
// Guarded whole by AESMODULE_ARCH_ARM32 (arch/capability.h).
#ifndef AESMODULE_CIPHER_ARCH_ARM32_H
#define AESMODULE_CIPHER_ARCH_ARM32_H

#include "arch/capability.h"

#if AESMODULE_ARCH_ARM32
#include "cipher/arch_portable.h"

#include <cstddef>
#include <cstdint>

namespace cipher_arch {

// Round table addressing. A load addresses a word as base + index * 4 with
// no room for a further constant, so each rotated copy has an address
// register of its own.
using cipher_portable::at;
using cipher_portable::table_set;

[[gnu::always_inline]] inline table_set tables_of(const uint32_t (&tables)[4][256])
{
    const uint32_t *t1 = tables[1], *t2 = tables[2], *t3 = tables[3];
    // Keeps the three addresses in registers instead of t0 plus a constant.
    __asm__("" : "+r"(t1), "+r"(t2), "+r"(t3));
    return table_set{tables[0], t1, t2, t3};
}

// Key schedule: the portable helpers, decryption words in a pass of their
// own.
using cipher_portable::decrypt_words_in_expansion;
using cipher_portable::inv_mix_sub;
using cipher_portable::inv_mix_sub_rot;
using cipher_portable::inv_mix_word;
using cipher_portable::sub_rot_word;
using cipher_portable::sub_word;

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

} // namespace cipher_arch
#endif

#endif
