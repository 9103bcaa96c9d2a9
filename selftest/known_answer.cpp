// SPDX-License-Identifier: Apache-2.0
// Power-up known-answer tests of SHA-512 (FIPS 180-2) and AES-256 (FIPS-197).
#include "selftest/selftest.h"

#include <cstdio>
#include <cstring>

#include "cipher/cipher.h"
#include "digest/digest.h"

namespace {

// Each byte as two lower-case hex digits, no separators.
void print_hex(const uint8_t *bytes, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        printf("%02x", bytes[i]);
}

// Compares len computed bytes with the expected ones. Returns 1 when they
// agree; otherwise prints the headline, then the computed bytes after
// result_label and the expected ones after expected_label, each on a
// tab-indented line, and returns 0.
int check_result(const uint8_t *result, const uint8_t *expected, size_t len,
                 const char *headline, const char *result_label, const char *expected_label)
{
    if (same_bytes(result, expected, len))
        return 1;
    printf("%s\n\t%s", headline, result_label);
    print_hex(result, len);
    printf("\n\t%s", expected_label);
    print_hex(expected, len);
    puts("");  // the line end (puts rather than putchar: one import fewer)
    return 0;
}

// Hashes the message of the vector that get_vector hands out in one update
// and compares with its digest, as check_result does.
int test_one_digest_vector(void (*get_vector)(const uint8_t **, uint32_t *, const uint8_t **, uint32_t *))
{
    const uint8_t *message;
    uint32_t message_len;
    const uint8_t *expected;
    uint32_t expected_len;
    get_vector(&message, &message_len, &expected, &expected_len);

    // The three results are not examined: a context started here cannot be
    // refused, and a wrong digest shows up in the comparison anyway.
    digest_state state;
    uint8_t result[digest_size] = {};
    digest_start(&state);
    digest_update(&state, message, message_len);
    digest_finish(&state, result);

    return check_result(result, expected, digest_size, "sha512 vector failed", "Md: ", "Ka: ");
}

} // namespace

// The 73-byte message is buffered whole and padded in its last block; the
// 326-byte one reaches the compression as a run of two blocks, which the
// vector compressions take their own paths for (two blocks' schedules at
// once with AVX2), before the library file is hashed the same way.
int test_digest_vector()
{
    if (test_one_digest_vector(&get_digest_vector) != 1)
        return 0;
    return test_one_digest_vector(&get_long_digest_vector);
}

int test_cipher_vector()
{
    const int32_t n = cipher_block_size();

    const uint8_t *plaintext;
    int32_t plaintext_len;
    const uint8_t *ciphertext;
    int32_t ciphertext_len;
    const uint8_t *key;
    uint32_t key_len;
    get_cipher_vector(&plaintext, &plaintext_len, &ciphertext, &ciphertext_len,
                      &key, &key_len);

    // Both pieces must be exactly one block; the key length is left to
    // set_cipher_key.
    if (plaintext_len != n || ciphertext_len != plaintext_len) {
        printf("aes vector failed - invalid length\n\tPlaintext: %d\n\tCiphertext: %d\n",
               static_cast<int>(plaintext_len), static_cast<int>(ciphertext_len));
        return 0;
    }

    // Only 1 is a loaded key: 0 (an empty key) wiped the context instead.
    if (set_cipher_key(key, static_cast<int32_t>(key_len * 8)) != 1) {
        printf("aes vector failed - unable to set key\n\tSize: %d\n\tData: ",
               static_cast<int>(key_len));
        print_hex(key, key_len);
        puts("");
        return 0;
    }

    // The vector is only read: each direction works on a local copy.
    const size_t len = static_cast<size_t>(n);
    uint8_t block[16];

    memcpy(block, plaintext, len);
    encrypt_block(block);
    if (check_result(block, ciphertext, len, "aes vector failed - incorrect ciphertext", "Result: ",
                     "Expected: ") != 1)
        return 0;

    // Decrypt the stored ciphertext, not the block just computed, so that
    // the inverse cipher is checked against the vector on its own.
    memcpy(block, ciphertext, len);
    decrypt_block(block);
    return check_result(block, plaintext, len, "aes vector failed - incorrect plaintext", "Result: ",
                        "Expected: ");
}
