// SPDX-License-Identifier: Apache-2.0
// Wiping of key material with stores the optimiser must keep.
#include "cipher/inner.h"

#include <cstring>

void wipe_secret(void *p, size_t len)
{
    // The library's memset is many times faster than a loop of volatile
    // byte stores (every key load wipes the whole context). The empty asm
    // statement takes p and may read any memory, so the compiler must
    // complete the stores before it and may not drop them as dead.
    std::memset(p, 0, len);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}
