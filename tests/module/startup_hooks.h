// SPDX-License-Identifier: Apache-2.0
// libc functions that the start-up test binary defines and exports itself.
// The loaded library binds to them (the executable comes first in symbol
// lookup), so a test can watch or hold what start-up does. Each passes
// through to libc's own function.
#ifndef AESMODULE_TESTS_STARTUP_HOOKS_H
#define AESMODULE_TESTS_STARTUP_HOOKS_H

#include <cstdio>

// Whether pthread_mutex_init has been called on the mutex at this address
// since the process started (a forked child inherits the record).
bool mutex_was_initialised(const void *mutex);

// Called with the stream at the start of every fread (and __fread_chk, its
// fortified form) in the process, on the reading thread; null for none.
using read_hook = void (*)(FILE *stream);
void set_read_hook(read_hook hook);

#endif
