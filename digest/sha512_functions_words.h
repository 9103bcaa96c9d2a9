// SPDX-License-Identifier: Apache-2.0
// The SHA-512 functions of FIPS 180-2 4.1.3 from whole 64-bit words. For
// digest/sha512.cpp, guarded whole by !AESMODULE_SHA512_HALVES
// (arch/capability.h).
#ifndef AESMODULE_DIGEST_SHA512_FUNCTIONS_WORDS_H
#define AESMODULE_DIGEST_SHA512_FUNCTIONS_WORDS_H

#include "arch/capability.h"

#if !AESMODULE_SHA512_HALVES

#include <cstdint>

namespace {

inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

// Ch(x, y, z), FIPS 180-2 4.1.3: y where x is 1, z elsewhere.
inline uint64_t ch(uint64_t x, uint64_t y, uint64_t z) { return z ^ (x & (y ^ z)); }

inline uint64_t big_sigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t big_sigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
inline uint64_t small_sigma0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline uint64_t small_sigma1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }

} // namespace

#endif

#endif
