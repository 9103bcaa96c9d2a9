// SPDX-License-Identifier: Apache-2.0
// Round table addressing on x86-64, for cipher/aes_block.cpp.
#ifndef AESMODULE_CIPHER_AES_BLOCK_X86_64_H
#define AESMODULE_CIPHER_AES_BLOCK_X86_64_H

#include "arch/capability.h"

#if AESMODULE_AES_BLOCK_X86_64
#include <cstdint>

// An address takes a constant displacement for free, so rotated copies 0, 1
// and 3 are reached from one register, leaving two more to the round state.
// Copy 2's index comes from a high byte register (%ah to %dh), a zero
// extension GCC cannot merge with a displacement, so it has its own.
struct table_set {
    const uint32_t *t0, *t2;
};

[[gnu::always_inline]] inline table_set tables_of(const uint32_t (&tables)[4][256])
{
    const uint32_t *t2 = tables[2];
    // Keeps copy 2's address in a register of its own.
    __asm__("" : "+r"(t2));
    return table_set{tables[0], t2};
}

// Entry i of rotated copy n.
template <int n> [[gnu::always_inline]] inline uint32_t at(const table_set &t, uint32_t i)
{
    if constexpr (n == 2)
        return t.t2[i];
    return (t.t0 + n * 256)[i];
}
#endif

#endif
