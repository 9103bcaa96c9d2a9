// SPDX-License-Identifier: Apache-2.0
// SHA-512 message digest, FIPS 180-2 6.3, fed incrementally.
#include "digest/digest.h"
#include "digest/sha512_arch.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#if AESMODULE_SHA512_NEON
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

// SHA-384 and SHA-512 constants K0..K79, FIPS 180-2 4.2.3. Aligned for the
// vector schedules, which add them two at a time.
alignas(16) const uint64_t sha512_k[80] = {
    0x428A2F98D728AE22, 0x7137449123EF65CD, 0xB5C0FBCFEC4D3B2F, 0xE9B5DBA58189DBBC,
    0x3956C25BF348B538, 0x59F111F1B605D019, 0x923F82A4AF194F9B, 0xAB1C5ED5DA6D8118,
    0xD807AA98A3030242, 0x12835B0145706FBE, 0x243185BE4EE4B28C, 0x550C7DC3D5FFB4E2,
    0x72BE5D74F27B896F, 0x80DEB1FE3B1696B1, 0x9BDC06A725C71235, 0xC19BF174CF692694,
    0xE49B69C19EF14AD2, 0xEFBE4786384F25E3, 0x0FC19DC68B8CD5B5, 0x240CA1CC77AC9C65,
    0x2DE92C6F592B0275, 0x4A7484AA6EA6E483, 0x5CB0A9DCBD41FBD4, 0x76F988DA831153B5,
    0x983E5152EE66DFAB, 0xA831C66D2DB43210, 0xB00327C898FB213F, 0xBF597FC7BEEF0EE4,
    0xC6E00BF33DA88FC2, 0xD5A79147930AA725, 0x06CA6351E003826F, 0x142929670A0E6E70,
    0x27B70A8546D22FFC, 0x2E1B21385C26C926, 0x4D2C6DFC5AC42AED, 0x53380D139D95B3DF,
    0x650A73548BAF63DE, 0x766A0ABB3C77B2A8, 0x81C2C92E47EDAEE6, 0x92722C851482353B,
    0xA2BFE8A14CF10364, 0xA81A664BBC423001, 0xC24B8B70D0F89791, 0xC76C51A30654BE30,
    0xD192E819D6EF5218, 0xD69906245565A910, 0xF40E35855771202A, 0x106AA07032BBD1B8,
    0x19A4C116B8D2D0C8, 0x1E376C085141AB53, 0x2748774CDF8EEB99, 0x34B0BCB5E19B48A8,
    0x391C0CB3C5C95A63, 0x4ED8AA4AE3418ACB, 0x5B9CCA4F7763E373, 0x682E6FF3D6B2B8A3,
    0x748F82EE5DEFB2FC, 0x78A5636F43172F60, 0x84C87814A1F0AB72, 0x8CC702081A6439EC,
    0x90BEFFFA23631E28, 0xA4506CEBDE82BDE9, 0xBEF9A3F7B2C67915, 0xC67178F2E372532B,
    0xCA273ECEEA26619C, 0xD186B8C721C0C207, 0xEADA7DD6CDE0EB1E, 0xF57D4F7FEE6ED178,
    0x06F067AA72176FBA, 0x0A637DC5A2C898A6, 0x113F9804BEF90DAE, 0x1B710B35131C471B,
    0x28DB77F523047D84, 0x32CAAB7B40C72493, 0x3C9EBE0A15C9BEBC, 0x431D67C49C100D4C,
    0x4CC5D4BECB3E42B6, 0x597F299CFC657E2A, 0x5FCB6FAB3AD6FAEC, 0x6C44198C4A475817,
};

// SHA-512 initial hash value H(0), FIPS 180-2 5.3.4.
static const uint64_t sha512_initial_hash[8] = {
    0x6A09E667F3BCC908, 0xBB67AE8584CAA73B, 0x3C6EF372FE94F82B, 0xA54FF53A5F1D36F1,
    0x510E527FADE682D1, 0x9B05688C2B3E6C1F, 0x1F83D9ABFB41BD6B, 0x5BE0CD19137E2179,
};

namespace {

inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

// The SHA-512 functions, FIPS 180-2 4.1.3.
inline uint64_t ch(uint64_t x, uint64_t y, uint64_t z) { return z ^ (x & (y ^ z)); }
#if UINTPTR_MAX <= 0xFFFFFFFFu
// On a 32-bit processor a 64-bit rotation is two 32-bit halves, each an OR
// of two shifted halves. Each half of a sigma function is written as one
// XOR of all its shifted halves, which ARM folds into EORs with a shifted
// operand: 6 instructions a half instead of 8.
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
inline uint64_t big_sigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t big_sigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
#if !defined(__x86_64__)  // x86-64 has its own schedule, two words at a time
inline uint64_t small_sigma0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline uint64_t small_sigma1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }
#endif
#endif

#if !defined(__x86_64__)
// Bytes one at a time: any alignment, big-endian on any CPU.
inline uint64_t load_be64(const uint8_t *p)
{
    return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
           static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
           static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
           static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}
#endif

inline void store_be64(uint8_t *p, uint64_t w)
{
    p[0] = static_cast<uint8_t>(w >> 56);
    p[1] = static_cast<uint8_t>(w >> 48);
    p[2] = static_cast<uint8_t>(w >> 40);
    p[3] = static_cast<uint8_t>(w >> 32);
    p[4] = static_cast<uint8_t>(w >> 24);
    p[5] = static_cast<uint8_t>(w >> 16);
    p[6] = static_cast<uint8_t>(w >> 8);
    p[7] = static_cast<uint8_t>(w);
}

#if defined(__x86_64__)
// x86-64: the schedule two words at a time in SSE2 registers (baseline on
// every x86-64, so no dispatch). W(t) and W(t+1) depend on W(t-2) and W(t-1)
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

// Holds the compiler to the order of additions written: GCC otherwise
// reassociates the sums so that a late operand is added first. Emits no
// instruction.
template <typename T> inline void keep_order(T &x) { __asm__("" : "+r"(x)); }
template <> inline void keep_order(pair &x) { __asm__("" : "+x"(x)); }

// Step 1 with the constants folded in: w[t] = W(t) + K(t) for t = 0..79.
// Each pair W(t-16), W(t-15) is replaced by its sum with K once the pair
// being computed was the last to need it. The short loops stay rolled: the
// file is hashed at every load, and unrolling them gains nothing measurable.
inline void message_schedule(uint64_t w[80], const uint8_t *block)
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
#else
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

#endif

// FIPS 180-2 6.3.2 for one 128-byte block; touches only the chaining value.
void digest_compress(uint64_t hash_value[8], const uint8_t *block)
{
    // Step 1: the whole message schedule, before any iteration.
#if defined(__x86_64__)
    alignas(16) uint64_t w[80];
    message_schedule(w, block);
#else
    uint64_t w[80];
    for (unsigned t = 0; t < 16; ++t)
        w[t] = load_be64(block + 8 * t);
    for (unsigned t = 16; t < 80; ++t)
        w[t] = small_sigma1(w[t - 2]) + w[t - 7] + small_sigma0(w[t - 15]) + w[t - 16];
#endif

    // Step 2: the working variables start from the chaining value.
    uint64_t a = hash_value[0], b = hash_value[1], c = hash_value[2], d = hash_value[3];
    uint64_t e = hash_value[4], f = hash_value[5], g = hash_value[6], h = hash_value[7];

    // Step 3: ten passes of eight iterations; after eight rotations every
    // variable is back in its own role.
    uint64_t b_xor_c = b ^ c;
    for (unsigned t = 0; t < 80; t += 8) {
#if defined(__x86_64__)
        sha512_round(a, b, d, e, f, g, h, w[t + 0], b_xor_c);
        sha512_round(h, a, c, d, e, f, g, w[t + 1], b_xor_c);
        sha512_round(g, h, b, c, d, e, f, w[t + 2], b_xor_c);
        sha512_round(f, g, a, b, c, d, e, w[t + 3], b_xor_c);
        sha512_round(e, f, h, a, b, c, d, w[t + 4], b_xor_c);
        sha512_round(d, e, g, h, a, b, c, w[t + 5], b_xor_c);
        sha512_round(c, d, f, g, h, a, b, w[t + 6], b_xor_c);
        sha512_round(b, c, e, f, g, h, a, w[t + 7], b_xor_c);
#else
        sha512_round(a, b, d, e, f, g, h, sha512_k[t + 0], w[t + 0], b_xor_c);
        sha512_round(h, a, c, d, e, f, g, sha512_k[t + 1], w[t + 1], b_xor_c);
        sha512_round(g, h, b, c, d, e, f, sha512_k[t + 2], w[t + 2], b_xor_c);
        sha512_round(f, g, a, b, c, d, e, sha512_k[t + 3], w[t + 3], b_xor_c);
        sha512_round(e, f, h, a, b, c, d, sha512_k[t + 4], w[t + 4], b_xor_c);
        sha512_round(d, e, g, h, a, b, c, sha512_k[t + 5], w[t + 5], b_xor_c);
        sha512_round(c, d, f, g, h, a, b, sha512_k[t + 6], w[t + 6], b_xor_c);
        sha512_round(b, c, e, f, g, h, a, sha512_k[t + 7], w[t + 7], b_xor_c);
#endif
    }

    // Step 4: the intermediate hash value H(i).
    hash_value[0] += a;
    hash_value[1] += b;
    hash_value[2] += c;
    hash_value[3] += d;
    hash_value[4] += e;
    hash_value[5] += f;
    hash_value[6] += g;
    hash_value[7] += h;
}

#if AESMODULE_SHA512_NEON
// Set once at load by select_digest_code, read-only afterwards. A flag
// rather than a function pointer: whatever it holds, only one of the two
// compressions can run.
bool compress_with_neon;
#endif

#if AESMODULE_SHA512_AVX2
// Set once at load by select_digest_code, read-only afterwards.
bool compress_with_avx2;

// AVX2 needs the instructions (cpuid leaf 7 EBX bit 5) and an operating
// system that saves the
// YMM registers: cpuid leaf 1 ECX bit 27 (OSXSAVE, without which XGETBV
// faults), then XCR0 bits 1 and 2 (SSE and AVX state). Intel SDM vol. 1,
// 14.3 and 14.7.1.
bool avx2_usable()
{
    if (read_cpuid(0, 0).eax < 7)
        return false;
    const uint32_t osxsave = 1u << 27, avx = 1u << 28;
    if ((read_cpuid(1, 0).ecx & (osxsave | avx)) != (osxsave | avx))
        return false;
    const uint64_t sse_and_avx_state = 0x6;
    if ((read_xcr0() & sse_and_avx_state) != sse_and_avx_state)
        return false;
    const uint32_t avx2 = 1u << 5;
    return (read_cpuid(7, 0).ebx & avx2) != 0;
}
#endif

// count consecutive blocks, one after the other.
inline void compress_blocks(uint64_t hash_value[8], const uint8_t *blocks, uint32_t count)
{
#if AESMODULE_SHA512_AVX2
    if (compress_with_avx2) {
        digest_compress_avx2(hash_value, blocks, count);
        return;
    }
#endif
    for (uint32_t i = 0; i < count; ++i)
        digest_compress(hash_value, blocks + 128 * i);
}

inline void compress_block(uint64_t hash_value[8], const uint8_t *block)
{
#if AESMODULE_SHA512_AVX2
    if (compress_with_avx2) {
        digest_compress_avx2(hash_value, block, 1);
        return;
    }
#endif
#if AESMODULE_SHA512_NEON
    if (compress_with_neon) {
        digest_compress_neon(hash_value, block);
        return;
    }
#endif
    digest_compress(hash_value, block);
}

}  // namespace

int select_digest_code()
{
#if AESMODULE_SHA512_NEON
    compress_with_neon = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
    return compress_with_neon ? 1 : 0;
#elif AESMODULE_SHA512_AVX2
    compress_with_avx2 = avx2_usable();
    return compress_with_avx2 ? 1 : 0;
#else
    return 0;
#endif
}

int digest_start(digest_state *state)
{
    state->bit_count = 0;
    state->fill = 0;
    for (unsigned i = 0; i < 8; ++i)
        state->hash_value[i] = sha512_initial_hash[i];
    return 1;
}

int digest_update(digest_state *state, const uint8_t *bytes, uint32_t len)
{
    // Checked once, before anything else: fill 128 (a whole block waiting)
    // is still a usable context, anything above it is not.
    if (state->fill > 128)
        return 0;

    while (len != 0) {
        if (state->fill == 0 && len >= 128) {
            // Nothing waiting: compress every whole block from the caller's
            // memory, no copy.
            const uint32_t count = len / 128;
            compress_blocks(state->hash_value, bytes, count);
            state->bit_count += 1024 * static_cast<uint64_t>(count);
            bytes += 128 * count;
            len -= 128 * count;
        } else {
            // With fill 128 this copies nothing and compresses the waiting
            // block before the new bytes are taken.
            uint32_t n = 128 - state->fill;
            if (len < n)
                n = len;
            for (uint32_t i = 0; i < n; ++i)
                state->block[state->fill + i] = bytes[i];
            state->fill += n;
            bytes += n;
            len -= n;
            if (state->fill == 128) {
                compress_block(state->hash_value, state->block);
                state->bit_count += 1024;
                state->fill = 0;
            }
        }
    }
    return 1;
}

int digest_finish(digest_state *state, uint8_t *out)
{
    // Room is needed for the 0x80 byte.
    if (state->fill > 127)
        return 0;

    // Padding, FIPS 180-2 5.1.2: the bit 1, zeros, and the 128-bit length.
    state->bit_count += 8 * static_cast<uint64_t>(state->fill);
    state->block[state->fill++] = 0x80;

    // 112 or more bytes were waiting: no room left for the length field, so
    // this block is finished with zeros and a second one follows.
    if (state->fill > 112) {
        while (state->fill < 128)
            state->block[state->fill++] = 0;
        compress_block(state->hash_value, state->block);
        state->fill = 0;
    }
    while (state->fill < 120)
        state->block[state->fill++] = 0;

    // Positions 112..119, the upper half of the length, are zero: the count
    // is 64 bits wide. fill stays at 120.
    store_be64(state->block + 120, state->bit_count);
    compress_block(state->hash_value, state->block);

    for (unsigned i = 0; i < 8; ++i)
        store_be64(out + 8 * i, state->hash_value[i]);
    return 1;
}
