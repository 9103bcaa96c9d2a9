// SPDX-License-Identifier: Apache-2.0
// Wiping of key material in plain C++, where no architecture's own version
// is built.
#ifndef AESMODULE_CIPHER_WIPE_PORTABLE_H
#define AESMODULE_CIPHER_WIPE_PORTABLE_H

#include "arch/capability.h"

#if !AESMODULE_WIPE_X86_64 && !AESMODULE_WIPE_ARM32
#include <cstddef>
#include <cstdint>

// Sets len bytes at p (16-byte aligned, len a multiple of 16) to zero with
// stores the compiler must keep: 8-byte stores, written out. The empty asm
// statement takes p and may read any memory, so the stores must be complete
// before it and cannot be dropped as dead.
template <size_t len> [[gnu::always_inline]] inline void wipe_secret(void *p)
{
    typedef uint64_t chunk __attribute__((may_alias));
    static_assert(len % 16 == 0);
    chunk *c = static_cast<chunk *>(__builtin_assume_aligned(p, 16));
#pragma GCC unroll 64
    for (size_t i = 0; i < len / sizeof(chunk); ++i)
        c[i] = chunk{};
    __asm__ __volatile__("" : : "r"(c) : "memory");
}
#endif

#endif
