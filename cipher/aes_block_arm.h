// SPDX-License-Identifier: Apache-2.0
// Round table addressing on 32-bit ARM, for cipher/aes_block.cpp.
#ifndef AESMODULE_CIPHER_AES_BLOCK_ARM_H
#define AESMODULE_CIPHER_AES_BLOCK_ARM_H

#include "arch/capability.h"

#if AESMODULE_AES_BLOCK_ARM32
#include <cstdint>

// A load addresses a word as base + index * 4 with no room for a further
// constant, so each rotated copy has an address register of its own.
struct table_set {
    const uint32_t *t0, *t1, *t2, *t3;
};

[[gnu::always_inline]] inline table_set tables_of(const uint32_t (&tables)[4][256])
{
    const uint32_t *t1 = tables[1], *t2 = tables[2], *t3 = tables[3];
    // Keeps the three addresses in registers instead of t0 plus a constant.
    __asm__("" : "+r"(t1), "+r"(t2), "+r"(t3));
    return table_set{tables[0], t1, t2, t3};
}

// Entry i of rotated copy n.
template <int n> [[gnu::always_inline]] inline uint32_t at(const table_set &t, uint32_t i)
{
    if constexpr (n == 0)
        return t.t0[i];
    else if constexpr (n == 1)
        return t.t1[i];
    else if constexpr (n == 2)
        return t.t2[i];
    else
        return t.t3[i];
}
#endif

#endif
