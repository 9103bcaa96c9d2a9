// SPDX-License-Identifier: Apache-2.0
// The AES-256 (FIPS-197) known-answer vector.
#include "selftest/selftest.h"

namespace {

constexpr int32_t block_length = 16;
constexpr uint32_t key_length = 32;

// Sixteen zero bytes, their AES-256 encryption, and the key. The key is the
// 256-bit key of FIPS-197 Appendix C.3 (bytes 00 to 1F); the plaintext there
// is not zero, so the ciphertext of the zero block was computed
// independently with `openssl enc -aes-256-ecb -nopad`, after checking that
// the same command reproduces C.3's own ciphertext 8ea2b7ca516745bf...
const uint8_t cipher_vector[block_length + block_length + key_length] = {
    // plaintext
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // expected ciphertext
    0xF2, 0x90, 0x00, 0xB6, 0x2A, 0x49, 0x9F, 0xD0,
    0xA9, 0xF3, 0x9A, 0x6A, 0xDD, 0x2E, 0x77, 0x80,
    // key
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
    0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
};

} // namespace

void get_cipher_vector(const uint8_t **plaintext, int32_t *plaintext_len,
                       const uint8_t **ciphertext, int32_t *ciphertext_len,
                       const uint8_t **key, uint32_t *key_len)
{
    *plaintext = cipher_vector;
    *plaintext_len = block_length;
    *ciphertext = cipher_vector + block_length;
    *ciphertext_len = block_length;
    *key = cipher_vector + 2 * block_length;
    *key_len = key_length;
}
