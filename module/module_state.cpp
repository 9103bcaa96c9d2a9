// The module lock, the module state and the status code derived from them.
#include "module/module.h"

#include "cipher/cipher.h"

pthread_mutex_t module_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

int32_t module_state = STATE_UNTESTED;

} // namespace

int32_t get_module_state()
{
    return module_state;
}

void set_module_state(int32_t value)
{
    // Untested takes anything; operational takes any outcome but "untested";
    // a recorded failure is final.
    if (module_state == STATE_UNTESTED)
        module_state = value;
    else if (module_state == STATE_OPERATIONAL && value != STATE_UNTESTED)
        module_state = value;
}

int32_t module_status()
{
    const int32_t state = get_module_state();
    if (state == STATE_UNTESTED)
        return -2;
    if (state != STATE_OPERATIONAL)
        return -1;
    // Only reached once start-up has run prepare_cipher, so active_key is set.
    const int16_t bits = key_length_bits();
    return (bits == 128 || bits == 192 || bits == 256) ? 1 : 0;
}
