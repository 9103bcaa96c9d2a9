// SPDX-License-Identifier: Apache-2.0
// The SHA-512 room's pieces for x86-64: one iteration from K(t) + W(t) with
// its sums held in the order written, shared with digest/sha512_avx2.cpp,
// and the message schedule two words at a time in SSE2 (the x86-64
// baseline, so chosen at compile time) with K folded in. The functions of
// FIPS 180-2 4.1.3 are the portable ones, from whole words. Guarded whole
// by AESMODULE_ARCH_X86_64 (arch/capability.h).
#ifndef AESMODULE_DIGEST_ARCH_X86_64_H
#define AESMODULE_DIGEST_ARCH_X86_64_H

#include "arch/capability.h"

#if AESMODULE_ARCH_X86_64
#include "digest/arch_portable.h"

#include <emmintrin.h>
#include <cstdint>

namespace {
namespace digest_arch {

using digest_portable::big_sigma0;
using digest_portable::big_sigma1;
using digest_portable::ch;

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

// The schedule two words at a time in SSE2 registers (baseline on every
// x86-64, so no dispatch). W(t) and W(t+1) depend on W(t-2) and W(t-1)
// only, so one pair follows from the pair before it.
using pair = __m128i;

inline pair load_pair(const uint64_t *p) { return _mm_load_si128(reinterpret_cast<const pair *>(p)); }
inline void store_pair(uint64_t *p, pair x) { _mm_store_si128(reinterpret_cast<pair *>(p), x); }

// Two message words, most significant byte first, from any alignment:
// bytes swapped within each 16-bit half, then the four halves reversed.
inline pair load_be_pair(const uint8_t *p)
{
    pair x = _mm_loadu_si128(reinterpret_cast<const pair *>(p));
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x1B), 0x1B);
}

// W(t-7), W(t-6) from the pairs that hold W(t-8) and W(t-6): a load of the
// two words would straddle two stores still on their way to memory.
inline pair straddle(pair lo, pair hi)
{
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(lo), _mm_castsi128_pd(hi), 1));
}

// SSE2 has no 64-bit rotation; each rotation is two shifts. Shared shifts
// are factored out: x>>1 ^ x>>8 = (x>>7 ^ x)>>1 and x<<63 ^ x<<56 =
// (x<<7 ^ x)<<56.
inline pair small_sigma0_pair(pair x)
{
    const pair r7 = _mm_srli_epi64(x, 7);
    const pair right = _mm_xor_si128(_mm_srli_epi64(_mm_xor_si128(r7, x), 1), r7);
    const pair left = _mm_slli_epi64(_mm_xor_si128(_mm_slli_epi64(x, 7), x), 56);
    return _mm_xor_si128(right, left);
}
// x>>19 ^ x>>61 = (x>>42 ^ x)>>19 and x<<45 ^ x<<3 = (x<<42 ^ x)<<3.
inline pair small_sigma1_pair(pair x)
{
    const pair right = _mm_xor_si128(_mm_srli_epi64(_mm_xor_si128(_mm_srli_epi64(x, 42), x), 19),
                                     _mm_srli_epi64(x, 6));
    const pair left = _mm_slli_epi64(_mm_xor_si128(_mm_slli_epi64(x, 42), x), 3);
    return _mm_xor_si128(right, left);
}

// keep_order for a pair of words (the scalar one is above): no
// instruction.
inline void keep_order(pair &x) { __asm__("" : "+x"(x)); }

// Step 1 with the constants folded in: w[t] = W(t) + K(t) for t = 0..79.
// Each pair W(t-16), W(t-15) is replaced by its sum with K once the pair
// being computed was the last to need it. The short loops stay rolled: the
// file is hashed at every load, and unrolling them gains nothing measurable.
inline void message_schedule(uint64_t (&w)[80], const uint8_t *block)
{
#pragma GCC unroll 1
    for (unsigned t = 0; t < 16; t += 2)
        store_pair(w + t, load_be_pair(block + 8 * t));
    pair previous = load_pair(w + 14);
    for (unsigned t = 16; t < 80; t += 2) {
        const pair w16 = load_pair(w + t - 16);
        // Stored seven pairs ago, long enough to be read straight across
        // the two stores.
        const pair w15 = _mm_loadu_si128(reinterpret_cast<const pair *>(w + t - 15));
        const pair w7 = straddle(load_pair(w + t - 8), load_pair(w + t - 6));
        // The part that does not wait for the previous pair first, so that
        // only one addition follows sigma1.
        pair sum = _mm_add_epi64(_mm_add_epi64(small_sigma0_pair(w15), w16), w7);
        keep_order(sum);
        previous = _mm_add_epi64(sum, small_sigma1_pair(previous));
        store_pair(w + t, previous);
        store_pair(w + t - 16, _mm_add_epi64(w16, load_pair(sha512_k + t - 16)));
    }
#pragma GCC unroll 1
    for (unsigned t = 64; t < 80; t += 2)
        store_pair(w + t, _mm_add_epi64(load_pair(w + t), load_pair(sha512_k + t)));
}

// The schedule's alignment, for the pair stores.
constexpr unsigned schedule_alignment = 16;

// Iteration t of step 3 from the schedule w, which holds W(t) + K(t).
inline void sha512_iteration(uint64_t a, uint64_t b, uint64_t &d, uint64_t e, uint64_t f,
                             uint64_t g, uint64_t &h, const uint64_t *w, unsigned t,
                             uint64_t &b_xor_c)
{
    sha512_round(a, b, d, e, f, g, h, w[t], b_xor_c);
}

} // namespace digest_arch
} // namespace
#endif

#endif
