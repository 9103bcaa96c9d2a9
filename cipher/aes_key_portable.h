// SPDX-License-Identifier: Apache-2.0
// Key schedule helpers in plain C++, for cipher/aes_key.cpp where no
// architecture's own version is built.
#ifndef AESMODULE_CIPHER_AES_KEY_PORTABLE_H
#define AESMODULE_CIPHER_AES_KEY_PORTABLE_H

#include "arch/capability.h"

#if !AESMODULE_AES_KEY_X86_64
#include <cstdint>

// The decryption words of the inner rounds are computed in a pass of their
// own after the expansion, from memory: with fewer registers (32-bit ARM
// has 14 to allocate) that is shorter than keeping an iteration's words and
// the table addresses live together.
constexpr bool decrypt_words_in_expansion = false;

// The four bytes of a word as table indices, b0 the least significant.
struct word_bytes {
    uint32_t b0, b1, b2, b3;
};

[[gnu::always_inline]] inline word_bytes bytes_of(uint32_t w)
{
    return word_bytes{w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24};
}
#endif

#endif
