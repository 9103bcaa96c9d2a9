// SPDX-License-Identifier: Apache-2.0
// AES block encryption (FIPS-197 5.1) and decryption by the equivalent
// inverse cipher (FIPS-197 5.3.5) in AES-NI (Intel SDM vol. 2A: AESENC,
// AESENCLAST, AESDEC, AESDECLAST): one instruction a round, reading no
// table. Chosen at load where cpuid leaf 1 reports AES-NI (ECX bit 25), for
// a key context whose schedules are in byte order (cipher/cipher.h); the
// decryption schedule is already the one AESDEC takes (InvMixColumns
// applied to the inner round keys, in order of use).
//
// Each direction is one asm statement, so that the registers it uses are
// known: the state in xmm0 (call-clobbered), each round key read from its
// place in the key context (16-byte aligned) as the instruction's memory
// operand, and the final round key's address in a general register (not
// secret). No stack: nothing to wipe after it. xmm0 is zeroed before the
// statement ends. The compiler emits no AES instruction of its own, so the
// file needs no flag beyond the x86-64 baseline.
#include "cipher/cipher.h"

#if AESMODULE_AES_HW_X86_64

namespace {

// The rounds of one direction, with op the round instruction and last the
// final round's. Nine full rounds, then two more where the round count
// (compared as a signed byte) is greater than 10 and two more again where it
// is also greater than 12: the two comparisons are the only branches. A
// round count of 0 (a wiped context) takes the ten-round path.
#define AES_NI_ROUNDS(op, last)                                                                  \
    "movdqu\t(%[block]), %%xmm0\n\t"                                                               \
    "pxor\t(%[keys]), %%xmm0\n\t"                                                                  \
    op "\t16(%[keys]), %%xmm0\n\t" op "\t32(%[keys]), %%xmm0\n\t" op "\t48(%[keys]), %%xmm0\n\t" \
    op "\t64(%[keys]), %%xmm0\n\t" op "\t80(%[keys]), %%xmm0\n\t" op "\t96(%[keys]), %%xmm0\n\t" \
    op "\t112(%[keys]), %%xmm0\n\t" op "\t128(%[keys]), %%xmm0\n\t" op "\t144(%[keys]), %%xmm0\n\t" \
    "lea\t160(%[keys]), %[final]\n\t"                                                              \
    "cmpb\t$10, %[rounds]\n\t"                                                                     \
    "jle\t1f\n\t"                                                                                  \
    op "\t160(%[keys]), %%xmm0\n\t" op "\t176(%[keys]), %%xmm0\n\t"                               \
    "lea\t192(%[keys]), %[final]\n\t"                                                              \
    "cmpb\t$12, %[rounds]\n\t"                                                                     \
    "jle\t1f\n\t"                                                                                  \
    op "\t192(%[keys]), %%xmm0\n\t" op "\t208(%[keys]), %%xmm0\n\t"                               \
    "lea\t224(%[keys]), %[final]\n"                                                                \
    "1:\n\t"                                                                                       \
    last "\t(%[final]), %%xmm0\n\t"                                                                \
    "movdqu\t%%xmm0, (%[block])\n\t"                                                               \
    "pxor\t%%xmm0, %%xmm0"

} // namespace

void encrypt_with_hw(uint8_t *block, const cipher_key &ctx)
{
    const uint32_t *final_key;
    __asm__ volatile(AES_NI_ROUNDS("aesenc", "aesenclast")
                     : [final] "=&r"(final_key)
                     : [block] "r"(block), [keys] "r"(ctx.encrypt_keys), [rounds] "m"(ctx.rounds)
                     : "xmm0", "cc", "memory");
}

void decrypt_with_hw(uint8_t *block, const cipher_key &ctx)
{
    const uint32_t *final_key;
    __asm__ volatile(AES_NI_ROUNDS("aesdec", "aesdeclast")
                     : [final] "=&r"(final_key)
                     : [block] "r"(block), [keys] "r"(ctx.decrypt_keys), [rounds] "m"(ctx.rounds)
                     : "xmm0", "cc", "memory");
}

#endif
