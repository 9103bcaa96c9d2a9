// Wiping of key material with stores the optimiser must keep.
#include "cipher/inner.h"

void wipe_secret(void *p, size_t len)
{
    volatile uint8_t *bytes = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < len; ++i)
        bytes[i] = 0;
    // Also tells the compiler the memory is observed after the stores.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}
