// SPDX-License-Identifier: Apache-2.0
// A record of the cipher operations called through the linker's --wrap of
// set_cipher_key, encrypt_block and decrypt_block (see CMakeLists.txt).
// Each call is passed on to the real function; a decryption fault can be
// injected into its output.
#ifndef AESMODULE_TESTS_CIPHER_CALLS_H
#define AESMODULE_TESTS_CIPHER_CALLS_H

#include <cstdint>

struct cipher_call_log {
    int set_key_calls = 0;
    int32_t last_key_bits = -1;  // bits passed to the last set_cipher_key
    int encrypt_calls = 0;
    int decrypt_calls = 0;
    uint8_t decrypt_last_byte_xor = 0;  // XORed into byte 15 of each decryption
};

extern cipher_call_log cipher_calls;

#endif
