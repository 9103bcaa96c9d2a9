// SPDX-License-Identifier: Apache-2.0
// AES block encryption (FIPS-197 5.1) and decryption by the equivalent
// inverse cipher (FIPS-197 5.3.5) with the ARMv8 Cryptography Extension's
// AESE/AESMC and AESD/AESIMC instructions, in AArch64 and in AArch32 (where
// the CPU has them: the caller decides). Reads no table: the rounds take
// the same instructions and the same addresses whatever the key and the
// data.
//
// Each function is one assembly statement, so that the registers it uses
// are known and it clears exactly those (all call-clobbered) before it
// returns: the state in q0/v0, round keys in four (AArch32) or eight
// (AArch64) registers reloaded as the rounds go. No stack, no loop; the only
// branches are the two comparisons of the round count, which put AES-192
// and AES-256 through their two or four extra rounds before the ten that
// every key length shares.
//
// The round keys are read in byte order: round key r is the 16 bytes at
// &ctx.encrypt_keys[4r] (or the decryption round key of round r at
// &ctx.decrypt_keys[4r]), as FIPS-197 writes them.
#include "arch/capability.h"

#if AESMODULE_AES_HW_ARMV8

#include "cipher/cipher.h"

namespace {

// AESE/AESD: AddRoundKey, then (Inv)ShiftRows and (Inv)SubBytes;
// AESMC/AESIMC: (Inv)MixColumns. Each pair writes the register it reads,
// which the cores that fuse the two instructions require.
#if AESMODULE_ARCH_AARCH64

#define HW_ROUND(op, mix, key) op " v0.16b, " key ".16b\n\t" mix " v0.16b, v0.16b\n\t"
#define HW_ROUNDS(op, mix)                                                            \
    "ld1 {v0.16b}, [%[block]]\n\t"                                                    \
    "cmp %w[rounds], #12\n\t"                                                         \
    "b.lt 1f\n\t"                                                                     \
    "b.eq 2f\n\t"                                                                     \
    "ld1 {v16.16b, v17.16b}, [%[keys]], #32\n\t"                                      \
    HW_ROUND(op, mix, "v16") HW_ROUND(op, mix, "v17")                                 \
    "2:\n\t"                                                                          \
    "ld1 {v16.16b, v17.16b}, [%[keys]], #32\n\t"                                      \
    HW_ROUND(op, mix, "v16") HW_ROUND(op, mix, "v17")                                 \
    "1:\n\t"                                                                          \
    "ld1 {v16.16b, v17.16b, v18.16b, v19.16b}, [%[keys]], #64\n\t"                    \
    "ld1 {v20.16b, v21.16b, v22.16b, v23.16b}, [%[keys]], #64\n\t"                    \
    HW_ROUND(op, mix, "v16") HW_ROUND(op, mix, "v17")                                 \
    HW_ROUND(op, mix, "v18") HW_ROUND(op, mix, "v19")                                 \
    "ld1 {v16.16b, v17.16b, v18.16b}, [%[keys]]\n\t"                                  \
    HW_ROUND(op, mix, "v20") HW_ROUND(op, mix, "v21")                                 \
    HW_ROUND(op, mix, "v22") HW_ROUND(op, mix, "v23")                                 \
    HW_ROUND(op, mix, "v16")                                                          \
    op " v0.16b, v17.16b\n\t"                                                         \
    "eor v0.16b, v0.16b, v18.16b\n\t"                                                 \
    "st1 {v0.16b}, [%[block]]\n\t"                                                    \
    "movi v0.16b, #0\n\t"                                                             \
    "movi v16.16b, #0\n\t"                                                            \
    "movi v17.16b, #0\n\t"                                                            \
    "movi v18.16b, #0\n\t"                                                            \
    "movi v19.16b, #0\n\t"                                                            \
    "movi v20.16b, #0\n\t"                                                            \
    "movi v21.16b, #0\n\t"                                                            \
    "movi v22.16b, #0\n\t"                                                            \
    "movi v23.16b, #0"
#define HW_CLOBBERS "v0", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "cc", "memory"
#define HW_ENCRYPT HW_ROUNDS("aese", "aesmc")
#define HW_DECRYPT HW_ROUNDS("aesd", "aesimc")

#else // AArch32: q8-q11 take the round keys, two a load.

#define HW_ROUND(op, mix, key) op ".8 q0, " key "\n\t" mix ".8 q0, q0\n\t"
#define HW_ROUNDS(op, mix)                                                            \
    "vld1.8 {d0-d1}, [%[block]]\n\t"                                                  \
    "cmp %[rounds], #12\n\t"                                                          \
    "blt 1f\n\t"                                                                      \
    "beq 2f\n\t"                                                                      \
    "vld1.8 {d16-d19}, [%[keys]]!\n\t"                                                \
    HW_ROUND(op, mix, "q8") HW_ROUND(op, mix, "q9")                                   \
    "2:\n\t"                                                                          \
    "vld1.8 {d16-d19}, [%[keys]]!\n\t"                                                \
    HW_ROUND(op, mix, "q8") HW_ROUND(op, mix, "q9")                                   \
    "1:\n\t"                                                                          \
    "vld1.8 {d16-d19}, [%[keys]]!\n\t"                                                \
    "vld1.8 {d20-d23}, [%[keys]]!\n\t"                                                \
    HW_ROUND(op, mix, "q8") HW_ROUND(op, mix, "q9")                                   \
    "vld1.8 {d16-d19}, [%[keys]]!\n\t"                                                \
    HW_ROUND(op, mix, "q10") HW_ROUND(op, mix, "q11")                                 \
    "vld1.8 {d20-d23}, [%[keys]]!\n\t"                                                \
    HW_ROUND(op, mix, "q8") HW_ROUND(op, mix, "q9")                                   \
    "vld1.8 {d16-d19}, [%[keys]]!\n\t"                                                \
    HW_ROUND(op, mix, "q10") HW_ROUND(op, mix, "q11")                                 \
    "vld1.8 {d20-d21}, [%[keys]]\n\t"                                                 \
    HW_ROUND(op, mix, "q8")                                                           \
    op ".8 q0, q9\n\t"                                                                \
    "veor q0, q0, q10\n\t"                                                            \
    "vst1.8 {d0-d1}, [%[block]]\n\t"                                                  \
    "vmov.i8 q0, #0\n\t"                                                              \
    "vmov.i8 q8, #0\n\t"                                                              \
    "vmov.i8 q9, #0\n\t"                                                              \
    "vmov.i8 q10, #0\n\t"                                                             \
    "vmov.i8 q11, #0"
#define HW_CLOBBERS                                                                   \
    "d0", "d1", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "cc", "memory"
#define HW_ENCRYPT HW_ROUNDS("aese", "aesmc")
#define HW_DECRYPT HW_ROUNDS("aesd", "aesimc")

#endif

} // namespace

void encrypt_with_hw(uint8_t *block, const cipher_key &ctx)
{
    const uint32_t *keys = ctx.encrypt_keys;
    asm volatile(HW_ENCRYPT
                 : [keys] "+r"(keys)
                 : [block] "r"(block), [rounds] "r"(static_cast<int32_t>(ctx.rounds))
                 : HW_CLOBBERS);
}

void decrypt_with_hw(uint8_t *block, const cipher_key &ctx)
{
    const uint32_t *keys = ctx.decrypt_keys;
    asm volatile(HW_DECRYPT
                 : [keys] "+r"(keys)
                 : [block] "r"(block), [rounds] "r"(static_cast<int32_t>(ctx.rounds))
                 : HW_CLOBBERS);
}

#endif
