// SPDX-License-Identifier: Apache-2.0
// A host program for the lifecycle tests: it loads the library with dlopen
// and ends the way a real host might.
//   lifecycle_host core LIBRARY
//       loads a 256-bit key made at run time, prints it in hex on standard
//       output, wipes its own copy and aborts (a core dump, where allowed).
//   lifecycle_host core-dumpable LIBRARY
//       the same, after marking every writable page of the library as
//       dumpable again (MADV_DODUMP): the control, whose core holds the key
//       context.
//   lifecycle_host late-call LIBRARY LATE_CALLER RESULT
//       loads the library, then LATE_CALLER; loads a key when the module is
//       operational, hands the functions to the late caller, and exits
//       normally: the loader finalises the late caller after the library
//       (it does not depend on it), so that it calls in from its destructor
//       after the module's unload hook.
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using setkey_fn = int32_t (*)(const uint8_t *, int32_t);
using block_fn = int32_t (*)(uint8_t *, int32_t);
using status_fn = int32_t (*)();
using watch_fn = void (*)(setkey_fn, block_fn, status_fn, const char *);

template <typename F> F bind(void *handle, const char *name)
{
    return reinterpret_cast<F>(dlsym(handle, name));
}

// Marks every writable segment of the object loaded at base as dumpable.
int mark_dumpable(dl_phdr_info *info, size_t, void *base)
{
    if (info->dlpi_addr != *static_cast<ElfW(Addr) *>(base))
        return 0;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0)
            continue;
        const uintptr_t begin = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
        const uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
        if (madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DODUMP) != 0)
            std::exit(7);
    }
    return 1;
}

int abort_with_key(void *handle, bool dumpable)
{
    auto setkey = bind<setkey_fn>(handle, "fips_setkey");
    if (setkey == nullptr)
        return 4;
    uint8_t key[32];
    if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key))
        return 5;
    for (uint8_t byte : key)
        std::printf("%02x", byte);
    std::printf("\n");
    std::fflush(stdout);
    if (setkey(key, 256) != 1)
        return 6;
    explicit_bzero(key, sizeof key);
    if (dumpable) {
        link_map *map = nullptr;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0)
            return 7;
        ElfW(Addr) base = map->l_addr;
        if (dl_iterate_phdr(&mark_dumpable, &base) != 1)
            return 7;
    }
    std::abort();
}

int call_late(void *handle, const char *late_path, const char *result)
{
    auto setkey = bind<setkey_fn>(handle, "fips_setkey");
    auto encrypt = bind<block_fn>(handle, "fips_encrypt");
    auto getstatus = bind<status_fn>(handle, "fips_getstatus");
    if (setkey == nullptr || encrypt == nullptr || getstatus == nullptr)
        return 4;
    if (getstatus() == 0) {
        const uint8_t key[32] = {1, 2, 3, 4};
        if (setkey(key, 256) != 1 || getstatus() != 1)
            return 6;
    }
    void *late = dlopen(late_path, RTLD_NOW | RTLD_LOCAL);
    if (late == nullptr)
        return 8;
    auto watch = bind<watch_fn>(late, "late_caller_watch");
    if (watch == nullptr)
        return 8;
    watch(setkey, encrypt, getstatus, result);
    std::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const char *mode = argv[1];
    const bool late = std::strcmp(mode, "late-call") == 0;
    if (late && argc != 5)
        return 2;
    void *handle = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return 3;
    if (std::strcmp(mode, "core") == 0)
        return abort_with_key(handle, false);
    if (std::strcmp(mode, "core-dumpable") == 0)
        return abort_with_key(handle, true);
    if (late)
        return call_late(handle, argv[3], argv[4]);
    return 2;
}
