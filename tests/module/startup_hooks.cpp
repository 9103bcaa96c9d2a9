// SPDX-License-Identifier: Apache-2.0
// This file defines read itself, which the fortified header's inline
// wrapper would clash with.
#undef _FORTIFY_SOURCE
#include "startup_hooks.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace {

// A fixed record, no allocation: pthread_mutex_init runs inside the C
// library and the C++ runtime, before and during anything a test does.
constexpr size_t max_records = 4096;
std::atomic<const void *> initialised[max_records];
std::atomic<size_t> initialised_count{0};

std::atomic<read_hook> current_read_hook{nullptr};

template <typename F> F next_definition(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

bool mutex_was_initialised(const void *mutex)
{
    const size_t n = initialised_count.load();
    for (size_t i = 0; i < n && i < max_records; ++i)
        if (initialised[i].load() == mutex)
            return true;
    return false;
}

void set_read_hook(read_hook hook)
{
    current_read_hook = hook;
}

extern "C" int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr)
{
    using fn = int (*)(pthread_mutex_t *, const pthread_mutexattr_t *);
    static const fn next = next_definition<fn>("pthread_mutex_init");
    const size_t slot = initialised_count.fetch_add(1);
    if (slot < max_records)
        initialised[slot] = mutex;
    return next(mutex, attr);
}

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    using fn = ssize_t (*)(int, void *, size_t);
    static const fn next = next_definition<fn>("read");
    if (const read_hook hook = current_read_hook.load())
        hook(fd);
    return next(fd, buf, n);
}

extern "C" ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen)
{
    using fn = ssize_t (*)(int, void *, size_t, size_t);
    static const fn next = next_definition<fn>("__read_chk");
    if (const read_hook hook = current_read_hook.load())
        hook(fd);
    return next(fd, buf, n, buflen);
}
