// SPDX-License-Identifier: Apache-2.0
// Key schedule helpers in plain C++, for cipher/aes_key.cpp where no
// architecture's own version is built.
#ifndef AESMODULE_CIPHER_AES_KEY_PORTABLE_H
#define AESMODULE_CIPHER_AES_KEY_PORTABLE_H

#include "arch/capability.h"

#if !AESMODULE_AES_KEY_X86_64
#include "cipher/inner.h"

#include <cstdint>

// The decryption words of the inner rounds are computed in a pass of their
// own after the expansion, from memory: with fewer registers (32-bit ARM
// has 14 to allocate) that is shorter than keeping an iteration's words and
// the table addresses live together.
constexpr bool decrypt_words_in_expansion = false;

// SubWord(RotWord(w)).
[[gnu::always_inline]] inline uint32_t sub_rot_word(uint32_t w)
{
    return (forward_sbox[(w >> 16) & 0xFF] << 24 | forward_sbox[(w >> 8) & 0xFF] << 16) |
           (forward_sbox[w & 0xFF] << 8 | forward_sbox[w >> 24]);
}

// SubWord(w).
[[gnu::always_inline]] inline uint32_t sub_word(uint32_t w)
{
    return (forward_sbox[w >> 24] << 24 | forward_sbox[(w >> 16) & 0xFF] << 16) |
           (forward_sbox[(w >> 8) & 0xFF] << 8 | forward_sbox[w & 0xFF]);
}

// InvMixColumns of one round-key word.
[[gnu::always_inline]] inline uint32_t inv_mix_word(uint32_t w)
{
    return decrypt_key_tables[0][w >> 24] ^ decrypt_key_tables[1][(w >> 16) & 0xFF] ^
           decrypt_key_tables[2][(w >> 8) & 0xFF] ^ decrypt_key_tables[3][w & 0xFF];
}

// SubWord(RotWord(w)) for the next iteration; w's decryption word is left to
// the pass after the expansion.
[[gnu::always_inline]] inline uint32_t inv_mix_sub_rot(uint32_t *, uint32_t w)
{
    return sub_rot_word(w);
}

// The same with SubWord(w), for the fifth word of an iteration of 8.
[[gnu::always_inline]] inline uint32_t inv_mix_sub(uint32_t *, uint32_t w)
{
    return sub_word(w);
}
#endif

#endif
