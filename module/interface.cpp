// SPDX-License-Identifier: Apache-2.0
// The module state, its lock and its update rule, and the four exported
// functions. Each exported function holds module_lock from its first step
// to its last, so the status test and the work it gates are one unit.
#include "aesmodule.h"

#include "cipher/cipher.h"
#include "module/module.h"

// What every exported call reads: the lock, the module state and the
// pointer to the key context (and the load-time choice of block
// functions), defined together in this file so that on
// 32-bit ARM (built with section anchors, see cmake/Tuning.cmake) the calls
// reach all three from one address. fips_setkey's flag for the final wipe
// sits beside them for the same reason.
pthread_mutex_t module_lock = PTHREAD_MUTEX_INITIALIZER;
int32_t module_state = STATE_UNTESTED;
bool key_wipe_final = false;
cipher_key *active_key;
bool hardware_aes_chosen = false;

namespace {

// Holds module_lock for the rest of the enclosing scope.
class module_lock_holder {
public:
    module_lock_holder() { pthread_mutex_lock(&module_lock); }
    ~module_lock_holder() { pthread_mutex_unlock(&module_lock); }
    module_lock_holder(const module_lock_holder &) = delete;
    module_lock_holder &operator=(const module_lock_holder &) = delete;
};

bool is_key_length(int32_t bits)
{
    return bits == 128 || bits == 192 || bits == 256;
}

// The status test of fips_encrypt and fips_decrypt: status 1 (operational
// with a key loaded), a block of cipher_block_size() bytes, and a block at
// all. One test after another, each a compare and a branch.
inline bool may_transform(const uint8_t *block, int32_t len)
{
    if (get_module_state() != STATE_OPERATIONAL || len != cipher_block_size())
        return false;
    if (block == nullptr)
        return false;
    return cipher_key_loaded();
}

using block_transform = void (*)(uint8_t *, const cipher_key &);

// The block functions chosen at load: the CPU's AES instructions, which
// leave nothing on the stack and zero the vector registers they used (the
// residue tests show both), or the table code, whose spills the block wipe
// clears.
template <block_transform table_fn, block_transform hw_fn> int32_t transform(uint8_t *block, int32_t len)
{
    module_lock_holder lock;
    if (!may_transform(block, len))
        return -1;
    // The key context the status test has just found loaded.
    const cipher_key &ctx = *active_key;
    if (aes_in_hardware()) {
        hw_fn(block, ctx);
        return 1;
    }
    table_fn(block, ctx);
    wipe_block_stack();
    return 1;
}

} // namespace

int32_t fips_setkey(const uint8_t *key, int32_t bits)
{
    module_lock_holder lock;
    const int32_t status = module_status();
    if ((status != 0 && status != 1) || key_wipe_final)
        return -1;
    if (key == nullptr && is_key_length(bits)) {
        // No key bytes to read: refuse, and leave no key loaded.
        set_cipher_key(nullptr, 0);
        return -1;
    }
    const int8_t result = set_cipher_key(key, bits);
    wipe_key_stack();
    if (result == 1)
        return 1;
    return result == 0 ? 0 : -1;
}

int32_t fips_encrypt(uint8_t *block, int32_t len)
{
    return transform<encrypt_with_key, encrypt_with_hw>(block, len);
}

int32_t fips_decrypt(uint8_t *block, int32_t len)
{
    return transform<decrypt_with_key, decrypt_with_hw>(block, len);
}

int32_t fips_getstatus(void)
{
    module_lock_holder lock;
    return module_status();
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
