// SPDX-License-Identifier: Apache-2.0
// libc functions that the start-up test binary defines and exports itself.
// The loaded library binds to them (the executable comes first in symbol
// lookup), so a test can watch or hold what start-up does. Each passes
// through to libc's own function.
#ifndef AESMODULE_TESTS_STARTUP_HOOKS_H
#define AESMODULE_TESTS_STARTUP_HOOKS_H

#include <pthread.h>

#include <cstddef>

// Whether pthread_mutex_init has been called on the mutex at this address
// since the process started (a forked child inherits the record).
bool mutex_was_initialised(const void *mutex);

// Called with the descriptor at the start of every read (and __read_chk,
// its fortified form) that binds to the binary's own, which the loaded
// library's calls do, on the reading thread; null for none.
using read_hook = void (*)(int fd);
void set_read_hook(read_hook hook);

// Called with the path at the start of every open that binds to the
// binary's own, before the file is opened; null for none.
using open_hook = void (*)(const char *path);
void set_open_hook(open_hook hook);

// Called with the mutex at the start of every pthread_mutex_lock, and of
// every pthread_mutex_unlock, that binds to the binary's own (the loaded
// library's do, and so do the test's own), before the mutex is locked or
// released; null for none.
using mutex_hook = void (*)(pthread_mutex_t *mutex);
void set_lock_hook(mutex_hook hook);
void set_unlock_hook(mutex_hook hook);

#endif
