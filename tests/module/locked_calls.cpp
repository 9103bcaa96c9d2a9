// SPDX-License-Identifier: Apache-2.0
// Wrappers for the linker's --wrap of the cipher operations. The names are
// the Itanium C++ ABI manglings of set_cipher_key(const uint8_t *, int32_t),
// encrypt_with_key(uint8_t *, const cipher_key &) and decrypt_with_key(...),
// the block operations that the exported functions call; a mismatch fails
// the link rather than going unnoticed.
#include "locked_calls.h"

#include "module/module.h"

#include <cerrno>
#include <cstdint>

locked_call_log locked_calls;

namespace {

// A default mutex refuses trylock with EBUSY while anyone holds it, its
// owner included. When the lock turns out to be free, it is given back at
// once and the call is counted.
void check_lock_held()
{
    const int result = pthread_mutex_trylock(&module_lock);
    if (result == EBUSY)
        return;
    if (result == 0)
        pthread_mutex_unlock(&module_lock);
    ++locked_calls.calls_without_lock;
}

} // namespace

extern "C" {

int8_t __real__Z14set_cipher_keyPKhi(const uint8_t *key, int32_t bits);
void __real__Z16encrypt_with_keyPhRK10cipher_key(uint8_t *block, const cipher_key &ctx);
void __real__Z16decrypt_with_keyPhRK10cipher_key(uint8_t *block, const cipher_key &ctx);

int8_t __wrap__Z14set_cipher_keyPKhi(const uint8_t *key, int32_t bits)
{
    ++locked_calls.set_key_calls;
    check_lock_held();
    return __real__Z14set_cipher_keyPKhi(key, bits);
}

void __wrap__Z16encrypt_with_keyPhRK10cipher_key(uint8_t *block, const cipher_key &ctx)
{
    ++locked_calls.encrypt_calls;
    check_lock_held();
    __real__Z16encrypt_with_keyPhRK10cipher_key(block, ctx);
}

void __wrap__Z16decrypt_with_keyPhRK10cipher_key(uint8_t *block, const cipher_key &ctx)
{
    ++locked_calls.decrypt_calls;
    check_lock_held();
    __real__Z16decrypt_with_keyPhRK10cipher_key(block, ctx);
}

#if AESMODULE_AES_HW
// The block functions in the CPU's AES instructions, where built: the
// exported functions call them instead once they were chosen at load.
void __real__Z15encrypt_with_hwPhRK10cipher_key(uint8_t *block, const cipher_key &ctx);
void __real__Z15decrypt_with_hwPhRK10cipher_key(uint8_t *block, const cipher_key &ctx);

void __wrap__Z15encrypt_with_hwPhRK10cipher_key(uint8_t *block, const cipher_key &ctx)
{
    ++locked_calls.encrypt_calls;
    check_lock_held();
    __real__Z15encrypt_with_hwPhRK10cipher_key(block, ctx);
}

void __wrap__Z15decrypt_with_hwPhRK10cipher_key(uint8_t *block, const cipher_key &ctx)
{
    ++locked_calls.decrypt_calls;
    check_lock_held();
    __real__Z15decrypt_with_hwPhRK10cipher_key(block, ctx);
}
#endif

} // extern "C"
