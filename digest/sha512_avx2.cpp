// SPDX-License-Identifier: Apache-2.0
// SHA-512 compression with AVX2 on x86-64, FIPS 180-2 6.3.2, for runs of
// consecutive blocks. The only file built with the AVX2 flags; its code runs
// only on a CPU that reports AVX2 and an operating system that saves the
// YMM registers (the choice is made in digest/sha512.cpp).
#include "digest/sha512_arch.h"

#if AESMODULE_SHA512_AVX2
#if !defined(__AVX2__)
#error "digest/sha512_avx2.cpp is built without the AVX2 flags"
#endif

#include "digest/arch_x86_64.h"

#include <immintrin.h>

namespace {

// The iteration, shared with the SSE2 compression.
using digest_arch::keep_order;
using digest_arch::sha512_round;

// The message schedules of two blocks side by side: the low 128-bit half
// holds W(t), W(t+1) of the first block, the high half those of the second.
// Every AVX2 operation used here works on each half on its own, so the two
// schedules never mix.
using pairs = __m256i;

// W(t), W(t+1) of each block from any alignment, most significant byte
// first.
inline pairs load_be_pairs(const uint8_t *first, const uint8_t *second)
{
    const pairs swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                        7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), swap);
}

// AVX2 has no 64-bit rotation; each is two shifts, with shared shifts
// factored out: x>>1 ^ x>>8 = (x>>7 ^ x)>>1 and x<<63 ^ x<<56 =
// (x<<7 ^ x)<<56.
inline pairs small_sigma0(pairs x)
{
    const pairs r7 = _mm256_srli_epi64(x, 7);
    const pairs right = _mm256_xor_si256(_mm256_srli_epi64(_mm256_xor_si256(r7, x), 1), r7);
    const pairs left = _mm256_slli_epi64(_mm256_xor_si256(_mm256_slli_epi64(x, 7), x), 56);
    return _mm256_xor_si256(right, left);
}
// x>>19 ^ x>>61 = (x>>42 ^ x)>>19 and x<<45 ^ x<<3 = (x<<42 ^ x)<<3.
inline pairs small_sigma1(pairs x)
{
    const pairs right = _mm256_xor_si256(
        _mm256_srli_epi64(_mm256_xor_si256(_mm256_srli_epi64(x, 42), x), 19), _mm256_srli_epi64(x, 6));
    const pairs left = _mm256_slli_epi64(_mm256_xor_si256(_mm256_slli_epi64(x, 42), x), 3);
    return _mm256_xor_si256(right, left);
}

// keep_order for a register of pairs (the scalar one is in
// digest/arch_x86_64.h): no instruction.
inline void keep_order(pairs &x) { __asm__("" : "+x"(x)); }

inline pairs load_pairs(const uint64_t *p) { return _mm256_load_si256(reinterpret_cast<const pairs *>(p)); }
inline void store_pairs(uint64_t *p, pairs x) { _mm256_store_si256(reinterpret_cast<pairs *>(p), x); }

// K(t), K(t+1) in both halves.
inline pairs k_pairs(unsigned t)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(sha512_k + t)));
}

// Step 1 with the constants folded in, for two blocks at once, all before
// the first iteration: wk[4i + j] = W(2i + j) + K(2i + j) of the first block
// and wk[4i + 2 + j] that of the second, for i = 0..39 and j = 0, 1. The
// pairs of W(t), W(t+1) are stored at wk + 2t; each gets its K once the
// pair being computed was the last to need it raw. W(t-15), W(t-14) and
// W(t-7), W(t-6) straddle two pairs: ALIGNR shifts within each half, so it
// takes them from the same block. The loops stay rolled: the file is
// hashed at every load, and eight steps written out gain nothing
// measurable.
inline void message_schedules(uint64_t wk[160], const uint8_t *first, const uint8_t *second)
{
#pragma GCC unroll 1
    for (unsigned t = 0; t < 16; t += 2)
        store_pairs(wk + 2 * t, load_be_pairs(first + 8 * t, second + 8 * t));
    pairs previous = load_pairs(wk + 2 * 14);
#pragma GCC unroll 1
    for (unsigned t = 16; t < 80; t += 2) {
        const pairs w16 = load_pairs(wk + 2 * (t - 16));
        const pairs w15 = _mm256_alignr_epi8(load_pairs(wk + 2 * (t - 14)), w16, 8);
        const pairs w7 = _mm256_alignr_epi8(load_pairs(wk + 2 * (t - 6)), load_pairs(wk + 2 * (t - 8)), 8);
        // The part that does not wait for the previous pair first, so that
        // only one addition follows sigma1.
        pairs sum = _mm256_add_epi64(_mm256_add_epi64(small_sigma0(w15), w16), w7);
        keep_order(sum);
        previous = _mm256_add_epi64(sum, small_sigma1(previous));
        store_pairs(wk + 2 * t, previous);
        store_pairs(wk + 2 * (t - 16), _mm256_add_epi64(w16, k_pairs(t - 16)));
    }
#pragma GCC unroll 1
    for (unsigned t = 64; t < 80; t += 2)
        store_pairs(wk + 2 * t, _mm256_add_epi64(load_pairs(wk + 2 * t), k_pairs(t)));
}

// Steps 2 to 4 for one block whose schedule words are wk[4i + j] (i =
// 0..39, j = 0, 1): ten passes of eight iterations; after eight rotations
// every variable is back in its own role. Out of line: it runs for both
// blocks of a pair, and once is enough code to hash at every load.
[[gnu::noinline]] void iterations(uint64_t hash_value[8], const uint64_t *wk)
{
    uint64_t a = hash_value[0], b = hash_value[1], c = hash_value[2], d = hash_value[3];
    uint64_t e = hash_value[4], f = hash_value[5], g = hash_value[6], h = hash_value[7];
    uint64_t b_xor_c = b ^ c;
#pragma GCC unroll 1
    for (const uint64_t *next = wk; next != wk + 160; next += 16) {
        sha512_round(a, b, d, e, f, g, h, next[0], b_xor_c);
        sha512_round(h, a, c, d, e, f, g, next[1], b_xor_c);
        sha512_round(g, h, b, c, d, e, f, next[4], b_xor_c);
        sha512_round(f, g, a, b, c, d, e, next[5], b_xor_c);
        sha512_round(e, f, h, a, b, c, d, next[8], b_xor_c);
        sha512_round(d, e, g, h, a, b, c, next[9], b_xor_c);
        sha512_round(c, d, f, g, h, a, b, next[12], b_xor_c);
        sha512_round(b, c, e, f, g, h, a, next[13], b_xor_c);
    }
    hash_value[0] += a;
    hash_value[1] += b;
    hash_value[2] += c;
    hash_value[3] += d;
    hash_value[4] += e;
    hash_value[5] += f;
    hash_value[6] += g;
    hash_value[7] += h;
}

}  // namespace

void digest_compress_avx2(uint64_t hash_value[8], const uint8_t *blocks, size_t count)
{
    alignas(32) uint64_t wk[160];
    while (count != 0) {
        // A last single block takes the same schedule code, with itself as
        // the second block.
        const bool pair = count >= 2;
        message_schedules(wk, blocks, pair ? blocks + 128 : blocks);
        iterations(hash_value, wk);
        if (!pair)
            break;
        iterations(hash_value, wk + 2);
        count -= 2;
        blocks += 256;
    }
}

#endif
