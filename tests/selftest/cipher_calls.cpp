// SPDX-License-Identifier: Apache-2.0
// Wrappers for the linker's --wrap of the cipher operations. The names are
// the Itanium C++ ABI manglings of set_cipher_key(const uint8_t *, int32_t),
// encrypt_block(uint8_t *) and decrypt_block(uint8_t *); a mismatch fails
// the link rather than going unnoticed.
#include "cipher_calls.h"

#include "cipher/cipher.h"

cipher_call_log cipher_calls;

extern "C" {

int8_t __real__Z14set_cipher_keyPKhi(const uint8_t *key, int32_t bits);
void __real__Z13encrypt_blockPh(uint8_t *block);
void __real__Z13decrypt_blockPh(uint8_t *block);

int8_t __wrap__Z14set_cipher_keyPKhi(const uint8_t *key, int32_t bits)
{
    ++cipher_calls.set_key_calls;
    cipher_calls.last_key_bits = bits;
    return __real__Z14set_cipher_keyPKhi(key, bits);
}

void __wrap__Z13encrypt_blockPh(uint8_t *block)
{
    ++cipher_calls.encrypt_calls;
    __real__Z13encrypt_blockPh(block);
}

void __wrap__Z13decrypt_blockPh(uint8_t *block)
{
    ++cipher_calls.decrypt_calls;
    __real__Z13decrypt_blockPh(block);
    block[15] = static_cast<uint8_t>(block[15] ^ cipher_calls.decrypt_last_byte_xor);
}

} // extern "C"
