// SPDX-License-Identifier: Apache-2.0
// The SHA-512 room's per-architecture pieces in plain C++: the functions of
// FIPS 180-2 4.1.3, the message schedule (step 1 of 6.3.2) and one
// iteration (step 3), for digest/sha512.cpp. Always compiled: an
// architecture's file (digest/arch_<arch>.h) takes from namespace
// digest_portable what it does not do its own way, and an architecture
// without a file takes all of it.
#ifndef AESMODULE_DIGEST_ARCH_PORTABLE_H
#define AESMODULE_DIGEST_ARCH_PORTABLE_H

#include "arch/capability.h"
#include "digest/sha512_arch.h"

#include <cstdint>

namespace {
namespace digest_portable {

// Ch(x, y, z), FIPS 180-2 4.1.3: y where x is 1, z elsewhere.
inline uint64_t ch(uint64_t x, uint64_t y, uint64_t z) { return z ^ (x & (y ^ z)); }

#if AESMODULE_SHA512_HALVES
// The sigma functions on a 32-bit processor, from 32-bit halves: a 64-bit
// rotation is two 32-bit halves, each an OR of two shifted halves. Each
// half of a sigma function is written as one XOR of all its shifted halves,
// which ARM folds into EORs with a shifted operand (docs/speed.md).
inline uint64_t join(uint32_t hi, uint32_t lo)
{
    return static_cast<uint64_t>(hi) << 32 | lo;
}
inline uint32_t high(uint64_t x) { return static_cast<uint32_t>(x >> 32); }
inline uint32_t low(uint64_t x) { return static_cast<uint32_t>(x); }

// Rotations right by 28, 34 and 39.
inline uint64_t big_sigma0(uint64_t x)
{
    const uint32_t hi = high(x), lo = low(x);
    return join(hi >> 28 ^ lo << 4 ^ lo >> 2 ^ hi << 30 ^ lo >> 7 ^ hi << 25,
                lo >> 28 ^ hi << 4 ^ hi >> 2 ^ lo << 30 ^ hi >> 7 ^ lo << 25);
}
// Rotations right by 14, 18 and 41.
inline uint64_t big_sigma1(uint64_t x)
{
    const uint32_t hi = high(x), lo = low(x);
    return join(hi >> 14 ^ lo << 18 ^ hi >> 18 ^ lo << 14 ^ lo >> 9 ^ hi << 23,
                lo >> 14 ^ hi << 18 ^ lo >> 18 ^ hi << 14 ^ hi >> 9 ^ lo << 23);
}
// Rotations right by 1 and 8, shift right by 7.
inline uint64_t small_sigma0(uint64_t x)
{
    const uint32_t hi = high(x), lo = low(x);
    return join(hi >> 1 ^ lo << 31 ^ hi >> 8 ^ lo << 24 ^ hi >> 7,
                lo >> 1 ^ hi << 31 ^ lo >> 8 ^ hi << 24 ^ lo >> 7 ^ hi << 25);
}
// Rotations right by 19 and 61, shift right by 6.
inline uint64_t small_sigma1(uint64_t x)
{
    const uint32_t hi = high(x), lo = low(x);
    return join(hi >> 19 ^ lo << 13 ^ lo >> 29 ^ hi << 3 ^ hi >> 6,
                lo >> 19 ^ hi << 13 ^ hi >> 29 ^ lo << 3 ^ lo >> 6 ^ hi << 26);
}
#else
// The sigma functions from whole 64-bit words.
inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

inline uint64_t big_sigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t big_sigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
inline uint64_t small_sigma0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline uint64_t small_sigma1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }
#endif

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

} // namespace digest_portable

// An architecture without a file of its own in this room.
#if !AESMODULE_ARCH_X86_64 && !AESMODULE_ARCH_ARM32
namespace digest_arch = digest_portable;
#endif

} // namespace

#endif
