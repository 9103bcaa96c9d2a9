// SPDX-License-Identifier: Apache-2.0
// Key schedule helpers for x86-64, for cipher/aes_key.cpp.
#ifndef AESMODULE_CIPHER_AES_KEY_X86_64_H
#define AESMODULE_CIPHER_AES_KEY_X86_64_H

#include "arch/capability.h"

#if AESMODULE_AES_KEY_X86_64
#include <cstdint>

// The decryption words of the inner rounds are computed during the
// expansion, from the words in registers: out-of-order execution runs their
// lookups while the next S-box lookups wait for their index.
constexpr bool decrypt_words_in_expansion = true;

// The four bytes of a word as table indices, b0 the least significant.
struct word_bytes {
    uintptr_t b0, b1, b2, b3;
};

// From the word's low and high byte registers, before and after one shift
// by 16 bits (GCC's own extraction takes a copy, a shift and a zero
// extension for each upper byte). w must be in %eax to %edx; an index taken
// from a high byte register goes to a register that an instruction without
// a REX prefix can name.
[[gnu::always_inline]] inline word_bytes bytes_of(uint32_t w)
{
    uintptr_t b0, b1, b2, b3;
    __asm__("movzbl %b[w], %k[b0]\n\t"
            "movzbl %h[w], %k[b1]\n\t"
            "shrl $16, %k[w]\n\t"
            "movzbl %b[w], %k[b2]\n\t"
            "movzbl %h[w], %k[b3]"
            : [b0] "=&r"(b0), [b1] "=&R"(b1), [b2] "=&r"(b2), [b3] "=R"(b3), [w] "+Q"(w));
    return word_bytes{b0, b1, b2, b3};
}
#endif

#endif
