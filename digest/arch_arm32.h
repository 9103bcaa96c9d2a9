// SPDX-License-Identifier: Apache-2.0
// The SHA-512 room's pieces for 32-bit ARM: where AESMODULE_SHA512_ARMV7_ASM
// (arch/capability.h) is set, the message schedule and the iteration in the
// integer registers, in Thumb-2 inline assembly, the code for armhf CPUs
// without NEON; elsewhere (armel's ARMv5, ARM-state builds) the portable
// ones. The functions of FIPS 180-2 4.1.3 are the portable ones, from 32-bit
// halves. Guarded whole by AESMODULE_ARCH_ARM32.
#ifndef AESMODULE_DIGEST_ARCH_ARM32_H
#define AESMODULE_DIGEST_ARCH_ARM32_H

#include "arch/capability.h"

#if AESMODULE_ARCH_ARM32
#include "digest/arch_portable.h"

#include <cstdint>

namespace {
namespace digest_arch {

#if AESMODULE_SHA512_ARMV7_ASM
// Step 1: W(t), big-endian words of the block for t < 16, then the
// recurrence of FIPS 180-2 6.3.2, two words a turn: W(t+1) reuses the
// W(t-15) loaded for W(t), and the pair before stays in registers for
// sigma1. The block is read with ldr, which takes any alignment on ARMv7
// (ldrd and ldm would fault). The registers are named, neither r7 nor r11
// (the frame pointer in Thumb and ARM builds that keep one); the asm is
// volatile with a memory clobber rather than memory operands, which would
// each need an address register.
inline void message_schedule(uint64_t (&w)[80], const uint8_t *block)
{
    register uint64_t *out asm("r0") = w;
    register const uint8_t *in asm("r1") = block;
    __asm__ __volatile__(
        // W(0) to W(15): each word as two byte-reversed halves, most
        // significant first in the block; two words a turn.
        "add    r12, %[in], #128\n\t"
        "1:\n\t"
        "ldr    r2, [%[in]], #8\n\t"
        "ldr    r3, [%[in], #-4]\n\t"
        "ldr    r4, [%[in]], #8\n\t"
        "ldr    r5, [%[in], #-4]\n\t"
        "rev    r2, r2\n\t"
        "rev    r3, r3\n\t"
        "rev    r4, r4\n\t"
        "rev    r5, r5\n\t"
        "strd   r3, r2, [%[out]], #8\n\t"
        "strd   r5, r4, [%[out]], #8\n\t"
        "cmp    %[in], r12\n\t"
        "bne    1b\n\t"
        // W(t), W(t+1) for t = 16, 18, ..., 78 at out = w + t; W(t-2),
        // W(t-1) stay in r2:r3, r4:r5, which take the new pair.
        "ldrd   r2, r3, [%[out], #-16]\n\t"
        "ldrd   r4, r5, [%[out], #-8]\n\t"
        "add    %[in], %[out], #512\n\t"
        "2:\n\t"
        // sigma0(W(t-15)) + W(t-16) + W(t-7) + sigma1(W(t-2)); W(t-15) is
        // kept in r9:r10 for W(t+1).
        "ldrd   r9, r10, [%[out], #-120]\n\t"
        "lsr    r6, r9, #1\n\t"
        "eor    r6, r6, r10, lsl #31\n\t"
        "eor    r6, r6, r9, lsr #8\n\t"
        "eor    r6, r6, r10, lsl #24\n\t"
        "eor    r6, r6, r9, lsr #7\n\t"
        "eor    r6, r6, r10, lsl #25\n\t"
        "lsr    r8, r10, #1\n\t"
        "eor    r8, r8, r9, lsl #31\n\t"
        "eor    r8, r8, r10, lsr #8\n\t"
        "eor    r8, r8, r9, lsl #24\n\t"
        "eor    r8, r8, r10, lsr #7\n\t"
        "ldrd   r12, lr, [%[out], #-128]\n\t"
        "adds   r6, r6, r12\n\t"
        "adc    r8, r8, lr\n\t"
        "ldrd   r12, lr, [%[out], #-56]\n\t"
        "adds   r6, r6, r12\n\t"
        "adc    r8, r8, lr\n\t"
        "lsr    r12, r2, #19\n\t"
        "eor    r12, r12, r3, lsl #13\n\t"
        "eor    r12, r12, r3, lsr #29\n\t"
        "eor    r12, r12, r2, lsl #3\n\t"
        "eor    r12, r12, r2, lsr #6\n\t"
        "eor    r12, r12, r3, lsl #26\n\t"
        "lsr    lr, r3, #19\n\t"
        "eor    lr, lr, r2, lsl #13\n\t"
        "eor    lr, lr, r2, lsr #29\n\t"
        "eor    lr, lr, r3, lsl #3\n\t"
        "eor    lr, lr, r3, lsr #6\n\t"
        "adds   r2, r6, r12\n\t"
        "adc    r3, r8, lr\n\t"
        // W(t-15) + W(t-6) + sigma0(W(t-14)) + sigma1(W(t-1)).
        "ldrd   r12, lr, [%[out], #-48]\n\t"
        "adds   r9, r9, r12\n\t"
        "adc    r10, r10, lr\n\t"
        "ldrd   r12, lr, [%[out], #-112]\n\t"
        "lsr    r6, r12, #1\n\t"
        "eor    r6, r6, lr, lsl #31\n\t"
        "eor    r6, r6, r12, lsr #8\n\t"
        "eor    r6, r6, lr, lsl #24\n\t"
        "eor    r6, r6, r12, lsr #7\n\t"
        "eor    r6, r6, lr, lsl #25\n\t"
        "lsr    r8, lr, #1\n\t"
        "eor    r8, r8, r12, lsl #31\n\t"
        "eor    r8, r8, lr, lsr #8\n\t"
        "eor    r8, r8, r12, lsl #24\n\t"
        "eor    r8, r8, lr, lsr #7\n\t"
        "adds   r9, r9, r6\n\t"
        "adc    r10, r10, r8\n\t"
        "lsr    r6, r4, #19\n\t"
        "eor    r6, r6, r5, lsl #13\n\t"
        "eor    r6, r6, r5, lsr #29\n\t"
        "eor    r6, r6, r4, lsl #3\n\t"
        "eor    r6, r6, r4, lsr #6\n\t"
        "eor    r6, r6, r5, lsl #26\n\t"
        "lsr    r8, r5, #19\n\t"
        "eor    r8, r8, r4, lsl #13\n\t"
        "eor    r8, r8, r4, lsr #29\n\t"
        "eor    r8, r8, r5, lsl #3\n\t"
        "eor    r8, r8, r5, lsr #6\n\t"
        "adds   r4, r9, r6\n\t"
        "adc    r5, r10, r8\n\t"
        "strd   r2, r3, [%[out]], #8\n\t"
        "strd   r4, r5, [%[out]], #8\n\t"
        "cmp    %[out], %[in]\n\t"
        "bne    2b"
        : [out] "+r"(out), [in] "+r"(in)
        :
        : "r2", "r3", "r4", "r5", "r6", "r8", "r9", "r10", "r12", "lr", "cc", "memory");
}

// One iteration of FIPS 180-2 6.3.2 step 3, with the caller rotating the
// roles of the working variables as for the portable iteration: the new e
// lands in d's place and the new a in h's, and c is read only through
// b ^ c, left by the previous iteration in b_xor_c.
//
// The working variables stay in the caller's stack frame (memory operands):
// in 32-bit halves the eight of them would need all sixteen registers, and
// GCC's own code spills and reloads them around every iteration. Each
// iteration loads the seven it reads with one ldrd each, K(t) and W(t)
// likewise, and stores the two it writes; only b ^ c stays in registers
// (GCC alternates the two pairs that hold it, without moves). Each half of
// a Sigma function is one shift and five EORs with a shifted operand. The
// temporaries are low registers so that the additions and most logic
// instructions take 16-bit encodings, which set the flags: none comes
// between an adds and its adc. Always inlined: out of line, each memory
// operand would need an address register of its own.
[[gnu::always_inline]] inline void sha512_round(const uint64_t &a, const uint64_t &b, uint64_t &d,
                                                const uint64_t &e, const uint64_t &f,
                                                const uint64_t &g, uint64_t &h, const uint64_t &k,
                                                const uint64_t &w, uint64_t &b_xor_c)
{
    uint64_t maj = b_xor_c, a_xor_b;
    uint32_t t0, t1, s0, s1;
    __asm__(
        // Ch(e, f, g) = g ^ (e & (f ^ g)) in t0, t1.
        "ldrd   %Q[ab], %R[ab], %[e]\n\t"
        "ldrd   %[t0], %[t1], %[f]\n\t"
        "ldrd   %[s0], %[s1], %[g]\n\t"
        "eors   %[t0], %[t0], %[s0]\n\t"
        "eors   %[t1], %[t1], %[s1]\n\t"
        "ands   %[t0], %[t0], %Q[ab]\n\t"
        "ands   %[t1], %[t1], %R[ab]\n\t"
        "eors   %[t0], %[t0], %[s0]\n\t"
        "eors   %[t1], %[t1], %[s1]\n\t"
        // Sigma1(e): rotations right by 14, 18 and 41.
        "lsrs   %[s0], %Q[ab], #14\n\t"
        "eor    %[s0], %[s0], %R[ab], lsl #18\n\t"
        "eor    %[s0], %[s0], %Q[ab], lsr #18\n\t"
        "eor    %[s0], %[s0], %R[ab], lsl #14\n\t"
        "eor    %[s0], %[s0], %R[ab], lsr #9\n\t"
        "eor    %[s0], %[s0], %Q[ab], lsl #23\n\t"
        "lsrs   %[s1], %R[ab], #14\n\t"
        "eor    %[s1], %[s1], %Q[ab], lsl #18\n\t"
        "eor    %[s1], %[s1], %R[ab], lsr #18\n\t"
        "eor    %[s1], %[s1], %Q[ab], lsl #14\n\t"
        "eor    %[s1], %[s1], %Q[ab], lsr #9\n\t"
        "eor    %[s1], %[s1], %R[ab], lsl #23\n\t"
        // T1 = h + Sigma1(e) + Ch(e, f, g) + K(t) + W(t) in t0, t1.
        "adds   %[t0], %[t0], %[s0]\n\t"
        "adcs   %[t1], %[t1], %[s1]\n\t"
        "ldrd   %[s0], %[s1], %[h]\n\t"
        "adds   %[t0], %[t0], %[s0]\n\t"
        "adcs   %[t1], %[t1], %[s1]\n\t"
        "ldrd   %[s0], %[s1], %[k]\n\t"
        "adds   %[t0], %[t0], %[s0]\n\t"
        "adcs   %[t1], %[t1], %[s1]\n\t"
        "ldrd   %[s0], %[s1], %[w]\n\t"
        "adds   %[t0], %[t0], %[s0]\n\t"
        "adcs   %[t1], %[t1], %[s1]\n\t"
        // The new e: d + T1.
        "ldrd   %[s0], %[s1], %[d]\n\t"
        "adds   %[s0], %[s0], %[t0]\n\t"
        "adcs   %[s1], %[s1], %[t1]\n\t"
        "strd   %[s0], %[s1], %[d]\n\t"
        // Sigma0(a): rotations right by 28, 34 and 39, added to T1.
        "ldrd   %Q[ab], %R[ab], %[a]\n\t"
        "lsrs   %[s0], %Q[ab], #28\n\t"
        "eor    %[s0], %[s0], %R[ab], lsl #4\n\t"
        "eor    %[s0], %[s0], %R[ab], lsr #2\n\t"
        "eor    %[s0], %[s0], %Q[ab], lsl #30\n\t"
        "eor    %[s0], %[s0], %R[ab], lsr #7\n\t"
        "eor    %[s0], %[s0], %Q[ab], lsl #25\n\t"
        "lsrs   %[s1], %R[ab], #28\n\t"
        "eor    %[s1], %[s1], %Q[ab], lsl #4\n\t"
        "eor    %[s1], %[s1], %Q[ab], lsr #2\n\t"
        "eor    %[s1], %[s1], %R[ab], lsl #30\n\t"
        "eor    %[s1], %[s1], %Q[ab], lsr #7\n\t"
        "eor    %[s1], %[s1], %R[ab], lsl #25\n\t"
        "adds   %[t0], %[t0], %[s0]\n\t"
        "adcs   %[t1], %[t1], %[s1]\n\t"
        // Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)); a ^ b is the next
        // iteration's b ^ c. The new a: T1 + Sigma0(a) + Maj(a, b, c).
        "ldrd   %[s0], %[s1], %[b]\n\t"
        "eors   %Q[ab], %Q[ab], %[s0]\n\t"
        "eors   %R[ab], %R[ab], %[s1]\n\t"
        "and    %Q[maj], %Q[maj], %Q[ab]\n\t"
        "and    %R[maj], %R[maj], %R[ab]\n\t"
        "eor    %Q[maj], %Q[maj], %[s0]\n\t"
        "eor    %R[maj], %R[maj], %[s1]\n\t"
        "adds   %[t0], %[t0], %Q[maj]\n\t"
        "adcs   %[t1], %[t1], %R[maj]\n\t"
        "strd   %[t0], %[t1], %[h]"
        : [d] "+m"(d), [h] "+m"(h), [maj] "+r"(maj), [ab] "=&r"(a_xor_b), [t0] "=&l"(t0),
          [t1] "=&l"(t1), [s0] "=&l"(s0), [s1] "=&l"(s1)
        : [a] "m"(a), [b] "m"(b), [e] "m"(e), [f] "m"(f), [g] "m"(g), [k] "m"(k), [w] "m"(w)
        : "cc");
    b_xor_c = a_xor_b;
}

// The schedule needs no alignment of its own.
constexpr unsigned schedule_alignment = alignof(uint64_t);

// Iteration t of step 3 from the schedule w, which holds W(t).
[[gnu::always_inline]] inline void sha512_iteration(uint64_t &a, uint64_t &b, uint64_t &d,
                                                    uint64_t &e, uint64_t &f, uint64_t &g,
                                                    uint64_t &h, const uint64_t *w, unsigned t,
                                                    uint64_t &b_xor_c)
{
    sha512_round(a, b, d, e, f, g, h, sha512_k[t], w[t], b_xor_c);
}
#else
using digest_portable::message_schedule;
using digest_portable::schedule_alignment;
using digest_portable::sha512_iteration;
#endif

} // namespace digest_arch
} // namespace
#endif

#endif
