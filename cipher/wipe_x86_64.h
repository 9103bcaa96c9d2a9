// SPDX-License-Identifier: Apache-2.0
// Wiping of key material on x86-64.
#ifndef AESMODULE_CIPHER_WIPE_X86_64_H
#define AESMODULE_CIPHER_WIPE_X86_64_H

#include "arch/capability.h"

#if AESMODULE_WIPE_X86_64
#include <cstddef>
#include <cstring>

// Sets len bytes at p (16-byte aligned, len a multiple of 16) to zero with
// stores the compiler must keep. The library's memset (32-byte stores) is
// faster here than inline 16-byte SSE2 stores. The empty asm statement takes
// p and may read any memory, so the stores must be complete before it and
// cannot be dropped as dead.
template <size_t len> [[gnu::always_inline]] inline void wipe_secret(void *p)
{
    static_assert(len % 16 == 0);
    // The length hidden from the compiler, which would otherwise expand the
    // call inline (a string instruction, slower here than the library's).
    size_t n = len;
    __asm__("" : "+r"(n));
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}
#endif

#endif
