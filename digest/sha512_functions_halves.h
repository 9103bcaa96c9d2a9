// SPDX-License-Identifier: Apache-2.0
// The SHA-512 functions of FIPS 180-2 4.1.3 on a 32-bit processor, from
// 32-bit halves. For digest/sha512.cpp, guarded whole by
// AESMODULE_SHA512_HALVES (arch/capability.h); digest/sha512_functions_words.h
// is the same from whole 64-bit words.
#ifndef AESMODULE_DIGEST_SHA512_FUNCTIONS_HALVES_H
#define AESMODULE_DIGEST_SHA512_FUNCTIONS_HALVES_H

#include "arch/capability.h"

#if AESMODULE_SHA512_HALVES

#include <cstdint>

namespace {

// Ch(x, y, z), FIPS 180-2 4.1.3: y where x is 1, z elsewhere.
inline uint64_t ch(uint64_t x, uint64_t y, uint64_t z) { return z ^ (x & (y ^ z)); }

// On a 32-bit processor a 64-bit rotation is two 32-bit halves, each an OR
// of two shifted halves. Each half of a sigma function is written as one
// XOR of all its shifted halves, which ARM folds into EORs with a shifted
// operand (docs/speed.md).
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

} // namespace

#endif

#endif
