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
// Where the ARMv8 AES instructions were chosen at load (hard-float builds,
// AESMODULE_AES_HW_ARMV8; elsewhere the portable swap, never run): both
// schedules, from native integers to FIPS-197 byte order, 8 words a step
// with VREV32.8 on two NEON registers (a CPU with those instructions has
// NEON), zeroed afterwards: 16 steps instead of 128 words one at a time.
// Out of line, the one function built for NEON (the rest is not).
#if AESMODULE_AES_HW_ARMV8
[[gnu::noinline, gnu::target("fpu=neon")]] inline void put_schedule_in_byte_order(cipher_key *ctx)
{
    static_assert(offsetof(cipher_key, decrypt_keys) == sizeof ctx->encrypt_keys);
    static_assert(alignof(cipher_key) >= 16);
    uint32_t *words = ctx->encrypt_keys;
    uint32_t *const end = words + 128;
    __asm__ volatile("1:\n\t"
                     "vld1.32\t{d0-d3}, [%[at]:128]\n\t"
                     "vrev32.8\tq0, q0\n\t"
                     "vrev32.8\tq1, q1\n\t"
                     "vst1.32\t{d0-d3}, [%[at]:128]!\n\t"
                     "cmp\t%[at], %[end]\n\t"
                     "bne\t1b\n\t"
                     "vmov.i32\tq0, #0\n\t"
                     "vmov.i32\tq1, #0"
                     : [at] "+r"(words)
                     : [end] "r"(end)
                     : "d0", "d1", "d2", "d3", "cc", "memory");
}
#else
using cipher_portable::put_schedule_in_byte_order;
#endif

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
