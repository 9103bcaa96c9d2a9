// SPDX-License-Identifier: Apache-2.0
// Load and unload hooks of the shared library: start-up with its self-tests,
// the key pages' protection and the fork handlers, and the key wipe at
// unload. Linked into the shared library only.
#include "arch/cpu_report.h"
#include "cipher/cipher.h"
#include "digest/digest.h"
#include "module/module.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>

// The library's own handle for the C library's registrations (the fork
// handlers): the address that identifies this shared object to
// __cxa_finalize. The C runtime's start files, which usually define it,
// are not linked into the library; where they are (a sanitizer build), their
// definition takes the place of this weak one.
extern "C" {
[[gnu::weak, gnu::visibility("hidden")]] void *__dso_handle = &__dso_handle;
// Runs and drops what was registered with the handle d: here, unregisters
// the fork handlers.
void __cxa_finalize(void *d);
}

namespace {

// Around fork(): the lock is held across it, so that the child never
// starts with the lock held by a thread that the fork did not copy. The
// child gets the module state and the key context as they were between
// two calls, and releases the lock it inherited.
void lock_for_fork()
{
    pthread_mutex_lock(&module_lock);
}

void unlock_after_fork()
{
    pthread_mutex_unlock(&module_lock);
}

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
    // Every key loaded from here on lands in pages that no core dump holds
    // and, where the memory-lock limit allows, that are never swapped out.
    // Neither failing stops the start-up.
    protect_key_pages();
    prepare_cipher();
    // One reading of the CPU for both choices, each made before the
    // known-answer test that checks it.
    const cpu_report cpu = read_cpu_report();
    select_digest_code(cpu);
    select_cipher_code(cpu);
    run_self_tests(path);
    // The AES known-answer test left its key loaded, and its round-key
    // words on the stack below.
    set_cipher_key(nullptr, 0);
    wipe_start_up_stack();
    pthread_mutex_unlock(&module_lock);
    // Registered once start-up is done, and without the lock held: fork()
    // holds the C library's registration lock while it runs the handlers,
    // and the prepare handler takes module_lock; and a fork() made during
    // start-up by the loading thread itself (from a function the host
    // interposes, such as read) must not wait for the lock that thread
    // holds. A failed registration (no memory) leaves fork() as it is
    // without the handlers, and is no start-up failure.
    pthread_atfork(&lock_for_fork, &unlock_after_fork, &unlock_after_fork);
    // The lines are the host's standard output, fully buffered when that is
    // a pipe or a file: out now, or a host that aborts loses them and every
    // child it forks prints them again at its exit.
    std::fflush(stdout);
}

[[gnu::destructor]] void on_library_unload()
{
    pthread_mutex_lock(&module_lock);
    set_cipher_key(nullptr, 0);  // wipe the host's key
    // For good: a library finalised after this one may still call in (from
    // its own destructor), and a key loaded now would never be wiped.
    key_wipe_final = true;
    pthread_mutex_unlock(&module_lock);
    // The fork handlers go with the library's code; outside the lock, for
    // the same reason as their registration.
    __cxa_finalize(&__dso_handle);
}

} // namespace
