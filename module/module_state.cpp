// SPDX-License-Identifier: Apache-2.0
// The module state's update rule (the status code derived from the state is
// defined inline in module/module.h; the lock and the state themselves are
// defined beside the exported functions, in module/interface.cpp).
#include "module/module.h"

#include "cipher/cipher.h"

void set_module_state(int32_t value)
{
    // Untested takes anything; operational takes any outcome but "untested";
    // a recorded failure is final.
    if (module_state == STATE_UNTESTED)
        module_state = value;
    else if (module_state == STATE_OPERATIONAL && value != STATE_UNTESTED)
        module_state = value;
}
