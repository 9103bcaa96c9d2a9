// SPDX-License-Identifier: Apache-2.0
// One SHA-512 iteration on x86-64, from K(t) + W(t), with its sums held in
// the order written; for digest/sha512_x86_64.h (SSE2) and
// digest/sha512_avx2.cpp, whose schedules both fold K in. Guarded whole by
// AESMODULE_SHA512_SSE2 (arch/capability.h).
#ifndef AESMODULE_DIGEST_SHA512_ROUND_X86_64_H
#define AESMODULE_DIGEST_SHA512_ROUND_X86_64_H

#include "arch/capability.h"

#if AESMODULE_SHA512_SSE2

#include "digest/sha512_functions_words.h"

#include <cstdint>

namespace {

// Holds the compiler to the order of additions written: GCC otherwise
// reassociates the sums so that a late operand is added first. Emits no
// instruction.
inline void keep_order(uint64_t &x) { __asm__("" : "+r"(x)); }

// One iteration of FIPS 180-2 6.3.2 step 3, wk = K(t) + W(t). Instead of
// shifting all eight working variables, the caller rotates their roles: the
// new e lands in d's place and the new a in h's, so the next iteration
// passes (h, a, ..., g). c is read only through b ^ c, which the previous
// iteration leaves in b_xor_c, so it is not passed.
// The sums are ordered for the chain from e to the next e: everything but
// Sigma1(e) is added to d first, so that one addition follows Sigma1. T1 for
// the new a is then that sum less the old d.
inline void sha512_round(uint64_t a, uint64_t b, uint64_t &d, uint64_t e, uint64_t f,
                         uint64_t g, uint64_t &h, uint64_t wk, uint64_t &b_xor_c)
{
    uint64_t partial = h + wk;
    keep_order(partial);
    const uint64_t d_old = d;
    uint64_t new_e = d + partial;
    new_e += ch(e, f, g);
    keep_order(new_e);
    new_e += big_sigma1(e);
    keep_order(new_e);
    d = new_e;
    uint64_t t1 = new_e - d_old;
    keep_order(t1);
    // Maj(a, b, c) is b where a and b agree and c elsewhere.
    const uint64_t a_xor_b = a ^ b;
    uint64_t t2 = big_sigma0(a) + (b ^ (a_xor_b & b_xor_c));
    keep_order(t2);
    h = t1 + t2;
    b_xor_c = a_xor_b;
}

} // namespace

#endif

#endif
