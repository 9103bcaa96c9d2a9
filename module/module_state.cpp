// The module lock, the module state and the status code derived from them.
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
