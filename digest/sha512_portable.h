// SPDX-License-Identifier: Apache-2.0
// SHA-512 message schedule and iteration in portable C. For
// digest/sha512.cpp, guarded whole by !AESMODULE_SHA512_SSE2 and
// !AESMODULE_SHA512_ARMV7_ASM (arch/capability.h).
#ifndef AESMODULE_DIGEST_SHA512_PORTABLE_H
#define AESMODULE_DIGEST_SHA512_PORTABLE_H

#include "arch/capability.h"

#if !AESMODULE_SHA512_SSE2 && !AESMODULE_SHA512_ARMV7_ASM

#include <cstdint>

namespace {

// Bytes one at a time: any alignment, big-endian on any CPU.
inline uint64_t load_be64(const uint8_t *p)
{
    return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
           static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
           static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
           static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}

// Step 1: W(t), big-endian words of the block for t < 16, then the
// recurrence of FIPS 180-2 6.3.2.
inline void message_schedule(uint64_t (&w)[80], const uint8_t *block)
{
    for (unsigned t = 0; t < 16; ++t)
        w[t] = load_be64(block + 8 * t);
    for (unsigned t = 16; t < 80; ++t)
        w[t] = small_sigma1(w[t - 2]) + w[t - 7] + small_sigma0(w[t - 15]) + w[t - 16];
}

// One iteration of FIPS 180-2 6.3.2 step 3. Instead of shifting all eight
// working variables, the caller rotates their roles: the new e lands in d's
// place and the new a in h's, so the next iteration passes (h, a, ..., g).
// c is read only through b ^ c, which the previous iteration leaves in
// b_xor_c, so it is not passed.
inline void sha512_round(uint64_t a, uint64_t b, uint64_t &d, uint64_t e,
                         uint64_t f, uint64_t g, uint64_t &h, uint64_t k, uint64_t w,
                         uint64_t &b_xor_c)
{
    const uint64_t t1 = h + k + w + ch(e, f, g) + big_sigma1(e);
    // Maj(a, b, c) is b where a and b agree and c elsewhere; b ^ c is the
    // previous iteration's a ^ b, so it is carried over instead of redone.
    const uint64_t a_xor_b = a ^ b;
    const uint64_t t2 = big_sigma0(a) + (b ^ (a_xor_b & b_xor_c));
    b_xor_c = a_xor_b;
    d += t1;
    h = t1 + t2;
}

// The schedule needs no alignment of its own.
constexpr unsigned schedule_alignment = alignof(uint64_t);

// Iteration t of step 3 from the schedule w, which holds W(t).
inline void sha512_iteration(uint64_t a, uint64_t b, uint64_t &d, uint64_t e, uint64_t f,
                             uint64_t g, uint64_t &h, const uint64_t *w, unsigned t,
                             uint64_t &b_xor_c)
{
    sha512_round(a, b, d, e, f, g, h, sha512_k[t], w[t], b_xor_c);
}

} // namespace

#endif

#endif
