// SPDX-License-Identifier: Apache-2.0
// The module lock and the module state (the status code derived from them is
// defined inline in module/module.h).
#include "module/module.h"

#include "cipher/cipher.h"

pthread_mutex_t module_lock = PTHREAD_MUTEX_INITIALIZER;

int32_t module_state = STATE_UNTESTED;

void set_module_state(int32_t value)
{
    // Untested takes anything; operational takes any outcome but "untested";
    // a recorded failure is final.
    if (module_state == STATE_UNTESTED)
        module_state = value;
    else if (module_state == STATE_OPERATIONAL && value != STATE_UNTESTED)
        module_state = value;
}
