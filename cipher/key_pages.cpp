// SPDX-License-Identifier: Apache-2.0
// The key context's memory: pages of their own, kept out of core dumps and
// out of swap.
#include "cipher/inner.h"

#include <sys/auxv.h>
#include <sys/mman.h>

// One 4 KiB page: the key context and nothing else. The alignment pads the
// region to the whole page, and the section of its own keeps other data
// out of it.
struct alignas(key_page_size) key_region {
    cipher_key key;
};
static_assert(sizeof(key_region) == key_page_size && offsetof(key_region, key) == 0);

// Zero-initialised (a .bss section: no bytes in the file). module_key names
// the key context at the start of the region.
[[gnu::section(".bss.aesmodule_key"), gnu::visibility("hidden")]] key_region key_pages;
alignas(key_page_size) extern cipher_key module_key [[gnu::alias("key_pages")]];

int8_t protect_key_pages()
{
    // The run-time page size: 4 KiB on x86-64, s390x and most ARM boards;
    // 16 or 64 KiB on some aarch64 kernels, whose one page then also holds
    // the library's other writable data next to the region (its tables,
    // lock and state), marked and locked with it.
    // Read from the auxiliary vector, where sysconf finds it too: on ARM
    // the library imports getauxval for the CPU features already, and
    // sysconf would be one import more.
    const unsigned long page_size = getauxval(AT_PAGESZ);
    if (page_size == 0)
        return 0;
    const uintptr_t page_mask = ~(uintptr_t{page_size} - 1);
    const uintptr_t region = reinterpret_cast<uintptr_t>(&key_pages);
    const uintptr_t begin = region & page_mask;
    const uintptr_t end = (region + sizeof key_pages + uintptr_t{page_size} - 1) & page_mask;
    void *pages = reinterpret_cast<void *>(begin);
    const bool marked = madvise(pages, end - begin, MADV_DONTDUMP) == 0;
    // Locked pages are never written to swap. RLIMIT_MEMLOCK may not allow
    // it (it is often 64 KiB for an unprivileged process); the pages then
    // stay out of core dumps only.
    const bool locked = mlock(pages, end - begin) == 0;
    return marked && locked ? 1 : 0;
}
