// SPDX-License-Identifier: Apache-2.0
// Module frame: the lock, the module state and the self-test sequence.
#ifndef AESMODULE_MODULE_H
#define AESMODULE_MODULE_H

#include "cipher/cipher.h"
#include "module/stack_wipe.h"

#include <pthread.h>
#include <cstdint>

constexpr int32_t STATE_UNTESTED = 0;
constexpr int32_t STATE_DIGEST_FAILED = 1;
constexpr int32_t STATE_CIPHER_FAILED = 2;
constexpr int32_t STATE_OPERATIONAL = 3;

// Guards the module state and the key context. Statically initialised as
// a default-attribute mutex, never initialised again and never destroyed.
// Hidden: reached PC-relative inside the library, with no load from the
// global offset table.
[[gnu::visibility("hidden")]] extern pthread_mutex_t module_lock;

// The module state, one of the STATE_ values; written by set_module_state
// only. Hidden, like the lock.
[[gnu::visibility("hidden")]] extern int32_t module_state;

// Set by the unload hook once it has wiped the key context: from then on
// fips_setkey refuses and loads nothing, so the context stays wiped until
// the process ends. Never cleared; a new load of the library starts with it
// false. Guarded by module_lock; hidden, like the lock.
[[gnu::visibility("hidden")]] extern bool key_wipe_final;

// The current module state. Caller holds module_lock.
inline int32_t get_module_state()
{
    return module_state;
}

// The status code: -2 untested, -1 a self-test failed, 0 operational with no
// key, 1 operational with a key. Caller holds module_lock. Defined here so
// that the exported functions' status test compiles to a few instructions
// instead of a call.
inline int32_t module_status()
{
    const int32_t state = get_module_state();
    if (state == STATE_UNTESTED)
        return -2;
    if (state != STATE_OPERATIONAL)
        return -1;
    // Only reached once start-up has run prepare_cipher, so active_key is set.
    return cipher_key_loaded() ? 1 : 0;
}

// Records a self-test outcome. An untested module takes any value; an
// operational one takes any non-zero value; a failure is final. Caller holds
// module_lock.
void set_module_state(int32_t value);

// Runs the SHA-512 known-answer test, the integrity check of the file at
// path and the AES known-answer test, in that order, announcing each on
// standard output and stopping at the first failure; records the outcome
// with exactly one set_module_state call. Caller holds module_lock and has
// run prepare_cipher.
void run_self_tests(const char *path);

#endif
