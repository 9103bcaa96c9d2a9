// SPDX-License-Identifier: Apache-2.0
// The module's known-answer vectors, each fetched through its accessor into
// one value, so that a test names the pieces instead of declaring the
// accessor's out-parameters.
#ifndef AESMODULE_TESTS_VECTORS_H
#define AESMODULE_TESTS_VECTORS_H

#include "selftest/selftest.h"

#include <cstdint>

struct digest_vector_pieces {
    const uint8_t *message;
    uint32_t message_len;
    const uint8_t *digest;
    uint32_t digest_len;
};

struct cipher_vector_pieces {
    const uint8_t *plaintext;
    int32_t plaintext_len;
    const uint8_t *ciphertext;
    int32_t ciphertext_len;
    const uint8_t *key;
    uint32_t key_len;
};

// What get_digest_vector hands out.
inline digest_vector_pieces fetch_digest_vector()
{
    digest_vector_pieces v{};
    get_digest_vector(&v.message, &v.message_len, &v.digest, &v.digest_len);
    return v;
}

// What get_long_digest_vector hands out.
inline digest_vector_pieces fetch_long_digest_vector()
{
    digest_vector_pieces v{};
    get_long_digest_vector(&v.message, &v.message_len, &v.digest, &v.digest_len);
    return v;
}

// What get_cipher_vector hands out.
inline cipher_vector_pieces fetch_cipher_vector()
{
    cipher_vector_pieces v{};
    get_cipher_vector(&v.plaintext, &v.plaintext_len, &v.ciphertext, &v.ciphertext_len, &v.key,
                      &v.key_len);
    return v;
}

#endif
