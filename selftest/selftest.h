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

// The second SHA-512 known-answer vector, NIST SHAVS SHA512LongMsg Len =
// 2608: a 326-byte message followed by its 64-byte digest. Given to
// digest_update in one call, it runs the compression on two whole blocks at
// once, as the hash of the library file does (selftest/long_digest_vector.cpp).
void get_long_digest_vector(const uint8_t **message, uint32_t *message_len,
                            const uint8_t **digest, uint32_t *digest_len);

// The AES-256 known-answer vector: 16 zero bytes of plaintext, their
// ciphertext and the 32-byte key, in that order in one constant block.
void get_cipher_vector(const uint8_t **plaintext, int32_t *plaintext_len,
                       const uint8_t **ciphertext, int32_t *ciphertext_len,
                       const uint8_t **key, uint32_t *key_len);

// Hashes each digest vector's message in one update and compares with its
// digest, the 73-byte one first. Returns 1 when both match; otherwise prints
// the "sha512 vector failed" report of the first that does not on standard
// output and returns 0.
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

// --- Reading files: the integrity check and the host program's verify ---
// (selftest/file_reader.cpp, its own object library). Nothing here prints.

enum class open_outcome { opened, cannot_open, unusable };

// Opens a file that must be a regular file, for reading: looked at with
// stat before it is opened, opened without blocking and close-on-exec, and
// checked again with fstat. Returns the descriptor, or -1 with errno set and
// the reason in *outcome: cannot_open when the file is missing or cannot be
// opened, unusable when it is not a regular file (errno EISDIR for a
// directory, EINVAL for any other kind).
int open_regular_file(const char *name, open_outcome *outcome);

// Reads until len bytes are in buffer, the file ends or a read fails, as
// fread does (a read interrupted by a signal is repeated). Returns the
// number of bytes read; *failed tells a failed read from the end of the
// file, and errno is the read's.
size_t read_fully(int fd, uint8_t *buffer, size_t len, bool *failed);

// The SHA-512 of the rest of the open file fd into the 64 bytes at digest,
// read in chunks of buffer_size bytes (a multiple of the 128-byte block,
// below 4 GiB) into the caller's buffer. Returns true, or false when a read
// failed, with errno the read's and nothing written to digest. fd is left
// open: the caller reports and closes.
bool hash_open_file(int fd, uint8_t *buffer, size_t buffer_size, uint8_t *digest);

// The value of one hexadecimal digit of either case, or -1.
inline int hex_digit_value(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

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
