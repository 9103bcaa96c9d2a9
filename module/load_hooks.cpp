// SPDX-License-Identifier: Apache-2.0
// Load and unload hooks of the shared library: start-up with its self-tests,
// and the key wipe at unload. Linked into the shared library only.
#include "cipher/cipher.h"
#include "digest/digest.h"
#include "module/module.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

// The file name of the loaded object that holds fn, as the loader reports
// it, or null when the loader cannot name it (the integrity check then
// fails instead of the start-up crashing).
const char *file_holding(void (*fn)())
{
    Dl_info info{};
    const auto address = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(fn));
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return nullptr;
    return info.dli_fname;
}

// module_lock is ready before this runs: it has a static initialiser (the
// default-attribute mutex). It is not initialised again here, because
// another thread may already hold it or wait on it: the library is mapped
// and its functions reachable before the loader runs this hook.
[[gnu::constructor]] void on_library_load()
{
    pthread_mutex_lock(&module_lock);
    const char *path = file_holding(&on_library_load);
    prepare_cipher();
    select_digest_code();
    run_self_tests(path);
    // The AES known-answer test left its key loaded, and its round-key
    // words on the stack below.
    set_cipher_key(nullptr, 0);
    wipe_start_up_stack();
    pthread_mutex_unlock(&module_lock);
    // The lines are the host's standard output, fully buffered when that is
    // a pipe or a file: out now, or a host that aborts loses them and every
    // child it forks prints them again at its exit.
    std::fflush(stdout);
}

[[gnu::destructor]] void on_library_unload()
{
    pthread_mutex_lock(&module_lock);
    set_cipher_key(nullptr, 0);  // wipe the host's key
    pthread_mutex_unlock(&module_lock);
}

} // namespace
