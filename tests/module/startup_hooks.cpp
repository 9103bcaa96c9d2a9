// SPDX-License-Identifier: Apache-2.0
// This file defines read itself, which the fortified header's inline
// wrapper would clash with.
#undef _FORTIFY_SOURCE
#include "startup_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>

namespace {

// A fixed record, no allocation: pthread_mutex_init runs inside the C
// library and the C++ runtime, before and during anything a test does.
constexpr size_t max_records = 4096;
std::atomic<const void *> initialised[max_records];
std::atomic<size_t> initialised_count{0};

std::atomic<read_hook> current_read_hook{nullptr};
std::atomic<open_hook> current_open_hook{nullptr};
std::atomic<mutex_hook> current_lock_hook{nullptr};
std::atomic<mutex_hook> current_unlock_hook{nullptr};

template <typename F> F next_definition(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The next definition, looked up on first use. An atomic rather than a
// function-local static: the lock functions run inside the C++ runtime
// too, which must not meet a static's initialisation guard there.
template <typename F> F next_once(std::atomic<F> &next, const char *name)
{
    F fn = next.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = next_definition<F>(name);
        next.store(fn, std::memory_order_release);
    }
    return fn;
}

using open_fn = int (*)(const char *, int, ...);
using mutex_fn = int (*)(pthread_mutex_t *);
std::atomic<open_fn> next_open{nullptr};
std::atomic<mutex_fn> next_lock{nullptr};
std::atomic<mutex_fn> next_unlock{nullptr};

// Looked up before main: dlsym waits for a dlopen in progress, and a test
// holds one (inside start-up) while other threads lock and unlock.
[[gnu::constructor]] void look_up_next_definitions()
{
    next_once(next_open, "open");
    next_once(next_lock, "pthread_mutex_lock");
    next_once(next_unlock, "pthread_mutex_unlock");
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

void set_open_hook(open_hook hook)
{
    current_open_hook = hook;
}

void set_lock_hook(mutex_hook hook)
{
    current_lock_hook = hook;
}

void set_unlock_hook(mutex_hook hook)
{
    current_unlock_hook = hook;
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

extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned int));
        va_end(args);
    }
    if (const open_hook hook = current_open_hook.load())
        hook(path);
    return next_once(next_open, "open")(path, flags, mode);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t *mutex)
{
    if (const mutex_hook hook = current_lock_hook.load())
        hook(mutex);
    return next_once(next_lock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t *mutex)
{
    if (const mutex_hook hook = current_unlock_hook.load())
        hook(mutex);
    return next_once(next_unlock, "pthread_mutex_unlock")(mutex);
}
