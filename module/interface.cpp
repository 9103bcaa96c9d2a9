// SPDX-License-Identifier: Apache-2.0
// The four exported functions. Each holds module_lock from its first step
// to its last, so the status test and the work it gates are one unit.
#include "aesmodule.h"

#include "cipher/cipher.h"
#include "module/module.h"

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

using block_transform = void (*)(uint8_t *);

int32_t transform(uint8_t *block, int32_t len, block_transform fn)
{
    module_lock_holder lock;
    if (module_status() != 1 || len != cipher_block_size() || block == nullptr)
        return -1;
    fn(block);
    wipe_block_stack();
    return 1;
}

} // namespace

int32_t fips_setkey(const uint8_t *key, int32_t bits)
{
    module_lock_holder lock;
    const int32_t status = module_status();
    if (status != 0 && status != 1)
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
    return transform(block, len, encrypt_block);
}

int32_t fips_decrypt(uint8_t *block, int32_t len)
{
    return transform(block, len, decrypt_block);
}

int32_t fips_getstatus(void)
{
    module_lock_holder lock;
    return module_status();
}
