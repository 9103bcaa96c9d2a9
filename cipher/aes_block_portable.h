// SPDX-License-Identifier: Apache-2.0
// Round table addressing in plain C++, for cipher/aes_block.cpp where no
// architecture's own version is built.
#ifndef AESMODULE_CIPHER_AES_BLOCK_PORTABLE_H
#define AESMODULE_CIPHER_AES_BLOCK_PORTABLE_H

#include "arch/capability.h"

#if !AESMODULE_AES_BLOCK_X86_64 && !AESMODULE_AES_BLOCK_ARM32
#include <cstdint>

// The four rotated copies of one round table, each by its own address; the
// compiler places them.
struct table_set {
    const uint32_t *t0, *t1, *t2, *t3;
};

[[gnu::always_inline]] inline table_set tables_of(const uint32_t (&tables)[4][256])
{
    return table_set{tables[0], tables[1], tables[2], tables[3]};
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
