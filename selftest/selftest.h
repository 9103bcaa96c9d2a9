// SPDX-License-Identifier: Apache-2.0
// Power-up self-tests: known-answer tests of SHA-512 and AES-256, and the
// integrity check of the library's own file.
#ifndef AESMODULE_SELFTEST_H
#define AESMODULE_SELFTEST_H

#include <cstddef>
#include <cstdint>

// The SHA-512 known-answer vector: a 73-byte message followed by its 64-byte
// digest, in one constant block.
void get_digest_vector(const uint8_t **message, uint32_t *message_len,
                       const uint8_t **digest, uint32_t *digest_len);

// The AES-256 known-answer vector: 16 zero bytes of plaintext, their
// ciphertext and the 32-byte key, in that order in one constant block.
void get_cipher_vector(const uint8_t **plaintext, int32_t *plaintext_len,
                       const uint8_t **ciphertext, int32_t *ciphertext_len,
                       const uint8_t **key, uint32_t *key_len);

// Hashes the digest vector's message and compares with its digest. Returns
// 1 on a match; otherwise prints the "sha512 vector failed" report on
// standard output and returns 0.
int test_digest_vector();

// Loads the cipher vector's key into the key context, encrypts the
// plaintext and decrypts the stored ciphertext, comparing each. Returns 1
// when all agree; otherwise prints one "aes vector failed" report and
// returns 0. Once the key was accepted it stays loaded, pass or fail; the
// caller wipes it. Requires prepare_cipher to have run; the caller holds
// the module lock.
int test_cipher_vector();

// Compares the SHA-512 of the file at path with the hexadecimal digest in
// "<path>.sha512", printing its own lines. Results:
//    1 match; 0 mismatch; -1 no valid signature in the signature file;
//   -2 the library file could not be opened or read; -3 no signature file
//   (also for a null path or a name too long for the platform).
int verify_library_file(const char *path);

// Whether len bytes at a and b agree. A loop of the self-tests' own rather
// than memcmp: each library function the module imports costs the library
// file, which is hashed at every load, its symbol, relocation and name.
inline bool same_bytes(const uint8_t *a, const uint8_t *b, size_t len)
{
    uint8_t difference = 0;
    for (size_t i = 0; i < len; ++i)
        difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

#endif
