// SPDX-License-Identifier: Apache-2.0
// SHA-512 compression with NEON on 32-bit ARM, FIPS 180-2 6.3.2. The only
// file built with the NEON flags; its code runs only on a CPU that reports
// NEON (the choice is made in digest/sha512.cpp).
#include "digest/sha512_arch.h"

#if AESMODULE_SHA512_NEON
#if !defined(__ARM_NEON)
#error "digest/sha512_neon.cpp is built for armhf without the NEON flags"
#endif

#include <arm_neon.h>

namespace {

// One 64-bit word in a D register, and two in a Q register.
using word = uint64x1_t;
using pair = uint64x2_t;

// NEON has no rotation: each is a shift right, then a shift left by the
// rest that inserts the bits shifted out (VSLI) into the same register.
// The SHA-512 functions of FIPS 180-2 4.1.3 are written out that way in the
// assembly below.

// Two message words from any alignment, most significant byte first.
inline pair load_be_pair(const uint8_t *p) { return vreinterpretq_u64_u8(vrev64q_u8(vld1q_u8(p))); }

// Stores W(t) + K(t), W(t+1) + K(t+1) at out and moves out and k on to
// the next pair. In assembly for the post-increment addressing, which
// GCC does not use here: VLD1 and VST1 take no offset, so each access at
// out + 16 and k + 16 would cost an addition.
inline void store_with_k(uint64_t *&out, const uint64_t *&k, pair w)
{
    pair sum;
    __asm__ volatile("vld1.64   {%e[sum]-%f[sum]}, [%[k]:128]!\n\t"
                     "vadd.i64  %q[sum], %q[sum], %q[w]\n\t"
                     "vst1.64   {%e[sum]-%f[sum]}, [%[out]:128]!"
                     : [sum] "=&w"(sum), [k] "+r"(k), [out] "+r"(out)
                     : [w] "w"(w)
                     : "memory");
}

// The schedule pair W(t), W(t+1), FIPS 180-2 6.3.2 step 1, in place of
// W(t-16), W(t-15) in p0, from the eight pairs before it: p1 holds W(t-14),
// W(t-13), and so on to p7, W(t-2), W(t-1). Neither word needs the other,
// so both are computed at once; W(t-15), W(t-14) and W(t-7), W(t-6)
// straddle two pairs. Then stored as store_with_k does. In assembly so
// that three temporaries suffice: with the eight pairs that is twelve of
// the sixteen Q registers, and GCC's own order spills.
inline void next_pair(pair &p0, pair p1, pair p4, pair p5, pair p7, uint64_t *&out,
                      const uint64_t *&k)
{
    pair t0, t1, t2;
    __asm__ volatile("vext.64   %q[t0], %q[p0], %q[p1], #1\n\t"  // W(t-15), W(t-14)
                     "vext.64   %q[t1], %q[p4], %q[p5], #1\n\t"  // W(t-7), W(t-6)
                     "vadd.i64  %q[p0], %q[p0], %q[t1]\n\t"
                     "vshr.u64  %q[t1], %q[t0], #1\n\t"          // sigma0
                     "vshr.u64  %q[t2], %q[t0], #8\n\t"
                     "vsli.64   %q[t1], %q[t0], #63\n\t"
                     "vsli.64   %q[t2], %q[t0], #56\n\t"
                     "vshr.u64  %q[t0], %q[t0], #7\n\t"
                     "veor      %q[t1], %q[t1], %q[t2]\n\t"
                     "veor      %q[t1], %q[t1], %q[t0]\n\t"
                     "vshr.u64  %q[t0], %q[p7], #19\n\t"         // sigma1
                     "vshr.u64  %q[t2], %q[p7], #61\n\t"
                     "vadd.i64  %q[p0], %q[p0], %q[t1]\n\t"
                     "vsli.64   %q[t0], %q[p7], #45\n\t"
                     "vsli.64   %q[t2], %q[p7], #3\n\t"
                     "vshr.u64  %q[t1], %q[p7], #6\n\t"
                     "veor      %q[t0], %q[t0], %q[t2]\n\t"
                     "vld1.64   {%e[t2]-%f[t2]}, [%[k]:128]!\n\t"
                     "veor      %q[t0], %q[t0], %q[t1]\n\t"
                     "vadd.i64  %q[p0], %q[p0], %q[t0]\n\t"
                     "vadd.i64  %q[t2], %q[t2], %q[p0]\n\t"
                     "vst1.64   {%e[t2]-%f[t2]}, [%[out]:128]!"
                     : [p0] "+w"(p0), [t0] "=&w"(t0), [t1] "=&w"(t1), [t2] "=&w"(t2), [k] "+r"(k),
                       [out] "+r"(out)
                     : [p1] "w"(p1), [p4] "w"(p4), [p5] "w"(p5), [p7] "w"(p7)
                     : "memory");
}

// Step 1 with the constants folded in: wk[t] = W(t) + K(t) for t = 0..79,
// all before the first iteration. The last sixteen words stay in eight Q
// registers whose roles rotate by one pair per step, so that each new pair
// overwrites the oldest and nothing is moved.
inline void message_schedule(uint64_t wk[80], const uint8_t *block)
{
    pair p0 = load_be_pair(block + 0), p1 = load_be_pair(block + 16);
    pair p2 = load_be_pair(block + 32), p3 = load_be_pair(block + 48);
    pair p4 = load_be_pair(block + 64), p5 = load_be_pair(block + 80);
    pair p6 = load_be_pair(block + 96), p7 = load_be_pair(block + 112);
    uint64_t *out = wk;
    const uint64_t *k = sha512_k;
    store_with_k(out, k, p0);
    store_with_k(out, k, p1);
    store_with_k(out, k, p2);
    store_with_k(out, k, p3);
    store_with_k(out, k, p4);
    store_with_k(out, k, p5);
    store_with_k(out, k, p6);
    store_with_k(out, k, p7);
    while (out != wk + 80) {
        next_pair(p0, p1, p4, p5, p7, out, k);
        next_pair(p1, p2, p5, p6, p0, out, k);
        next_pair(p2, p3, p6, p7, p1, out, k);
        next_pair(p3, p4, p7, p0, p2, out, k);
        next_pair(p4, p5, p0, p1, p3, out, k);
        next_pair(p5, p6, p1, p2, p4, out, k);
        next_pair(p6, p7, p2, p3, p5, out, k);
        next_pair(p7, p0, p3, p4, p6, out, k);
    }
}

// One iteration of FIPS 180-2 6.3.2 step 3, wk = K(t) + W(t). The caller
// rotates the roles of the working variables instead of moving them: the
// new e lands in d's place and the new a in h's, so the next iteration
// passes (h, a, ..., g). Written in assembly because GCC moves 64-bit
// words in D registers through core registers for additions and XORs.
// Ch(e, f, g) takes f where e is set and g elsewhere, a bitwise select on
// a copy of e; Maj(a, b, c) takes b where a and b agree and c elsewhere.
inline void sha512_round(word a, word b, word c, word &d, word e, word f, word g, word &h, word wk)
{
    word s1, s0, t;
    __asm__("vshr.u64  %P[s1], %P[e], #14\n\t"  // Sigma1(e)
            "vshr.u64  %P[s0], %P[e], #18\n\t"
            "vshr.u64  %P[t], %P[e], #41\n\t"
            "vsli.64   %P[s1], %P[e], #50\n\t"
            "vsli.64   %P[s0], %P[e], #46\n\t"
            "vsli.64   %P[t], %P[e], #23\n\t"
            "vadd.i64  %P[h], %P[h], %P[wk]\n\t"  // T1 gathers in h
            "veor      %P[s1], %P[s1], %P[s0]\n\t"
            "vmov      %P[s0], %P[e]\n\t"  // Ch(e, f, g)
            "veor      %P[s1], %P[s1], %P[t]\n\t"
            "vbsl      %P[s0], %P[f], %P[g]\n\t"
            "vadd.i64  %P[h], %P[h], %P[s1]\n\t"
            "vshr.u64  %P[s1], %P[a], #28\n\t"  // Sigma0(a)
            "vadd.i64  %P[h], %P[h], %P[s0]\n\t"
            "vshr.u64  %P[s0], %P[a], #34\n\t"
            "vshr.u64  %P[t], %P[a], #39\n\t"
            "vadd.i64  %P[d], %P[d], %P[h]\n\t"  // the new e
            "vsli.64   %P[s1], %P[a], #36\n\t"
            "vsli.64   %P[s0], %P[a], #30\n\t"
            "vsli.64   %P[t], %P[a], #25\n\t"
            "veor      %P[s1], %P[s1], %P[s0]\n\t"
            "veor      %P[s0], %P[a], %P[b]\n\t"  // Maj(a, b, c)
            "veor      %P[s1], %P[s1], %P[t]\n\t"
            "vbsl      %P[s0], %P[c], %P[b]\n\t"
            "vadd.i64  %P[h], %P[h], %P[s1]\n\t"  // the new a
            "vadd.i64  %P[h], %P[h], %P[s0]"
            : [d] "+w"(d), [h] "+w"(h), [s1] "=&w"(s1), [s0] "=&w"(s0), [t] "=&w"(t)
            : [a] "w"(a), [b] "w"(b), [c] "w"(c), [e] "w"(e), [f] "w"(f), [g] "w"(g), [wk] "w"(wk));
}

}  // namespace

void digest_compress_neon(uint64_t hash_value[8], const uint8_t *block)
{
    alignas(16) uint64_t wk[80];
    message_schedule(wk, block);

    // Step 2: the working variables start from the chaining value.
    const pair ab = vld1q_u64(hash_value + 0), cd = vld1q_u64(hash_value + 2);
    const pair ef = vld1q_u64(hash_value + 4), gh = vld1q_u64(hash_value + 6);
    word a = vget_low_u64(ab), b = vget_high_u64(ab), c = vget_low_u64(cd), d = vget_high_u64(cd);
    word e = vget_low_u64(ef), f = vget_high_u64(ef), g = vget_low_u64(gh), h = vget_high_u64(gh);

    // Step 3: ten passes of eight iterations; after eight rotations every
    // variable is back in its own role.
    for (const uint64_t *next = wk; next != wk + 80; next += 8) {
        // Four consecutive words into four D registers, one VLD1 each (for
        // 64-bit elements VLD4 does not interleave).
        const uint64x1x4_t w0 = vld4_u64(next), w4 = vld4_u64(next + 4);
        sha512_round(a, b, c, d, e, f, g, h, w0.val[0]);
        sha512_round(h, a, b, c, d, e, f, g, w0.val[1]);
        sha512_round(g, h, a, b, c, d, e, f, w0.val[2]);
        sha512_round(f, g, h, a, b, c, d, e, w0.val[3]);
        sha512_round(e, f, g, h, a, b, c, d, w4.val[0]);
        sha512_round(d, e, f, g, h, a, b, c, w4.val[1]);
        sha512_round(c, d, e, f, g, h, a, b, w4.val[2]);
        sha512_round(b, c, d, e, f, g, h, a, w4.val[3]);
    }

    // Step 4: the intermediate hash value H(i).
    vst1q_u64(hash_value + 0, vaddq_u64(ab, vcombine_u64(a, b)));
    vst1q_u64(hash_value + 2, vaddq_u64(cd, vcombine_u64(c, d)));
    vst1q_u64(hash_value + 4, vaddq_u64(ef, vcombine_u64(e, f)));
    vst1q_u64(hash_value + 6, vaddq_u64(gh, vcombine_u64(g, h)));
}

#endif
