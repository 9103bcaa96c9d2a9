// SPDX-License-Identifier: Apache-2.0
// Faulty known-answer vectors, derived from the module's own: the linker's
// --wrap of get_digest_vector, get_long_digest_vector and get_cipher_vector
// (see CMakeLists.txt) passes each call to the real accessor, then changes
// one length or one byte as selected_fault says. The names are the Itanium
// C++ ABI manglings of the accessors; a mismatch fails the link rather than
// going unnoticed.
#include "faulty_vectors.h"

#include "digest/digest.h"
#include "selftest/selftest.h"

#include <cstdlib>
#include <cstring>

vector_fault selected_fault = vector_fault::none;

namespace {

uint8_t changed_digest[digest_size];
uint8_t changed_long_digest[digest_size];
uint8_t changed_ciphertext[16];

// A copy of the len bytes at piece with the low bit of the last one flipped.
template <size_t N> const uint8_t *last_byte_flipped(const uint8_t *piece, size_t len, uint8_t (&copy)[N])
{
    if (len == 0 || len > N)
        std::abort();
    std::memcpy(copy, piece, len);
    copy[len - 1] ^= 0x01;
    return copy;
}

} // namespace

extern "C" {

void __real__Z17get_digest_vectorPPKhPjS1_S2_(const uint8_t **message, uint32_t *message_len,
                                               const uint8_t **digest, uint32_t *digest_len);
void __real__Z22get_long_digest_vectorPPKhPjS1_S2_(const uint8_t **message, uint32_t *message_len,
                                                    const uint8_t **digest, uint32_t *digest_len);
void __real__Z17get_cipher_vectorPPKhPiS1_S2_S1_Pj(const uint8_t **plaintext,
                                                    int32_t *plaintext_len,
                                                    const uint8_t **ciphertext,
                                                    int32_t *ciphertext_len, const uint8_t **key,
                                                    uint32_t *key_len);

void __wrap__Z17get_digest_vectorPPKhPjS1_S2_(const uint8_t **message, uint32_t *message_len,
                                               const uint8_t **digest, uint32_t *digest_len)
{
    __real__Z17get_digest_vectorPPKhPjS1_S2_(message, message_len, digest, digest_len);
    if (selected_fault == vector_fault::wrong_digest)
        *digest = last_byte_flipped(*digest, *digest_len, changed_digest);
}

void __wrap__Z22get_long_digest_vectorPPKhPjS1_S2_(const uint8_t **message, uint32_t *message_len,
                                                    const uint8_t **digest, uint32_t *digest_len)
{
    __real__Z22get_long_digest_vectorPPKhPjS1_S2_(message, message_len, digest, digest_len);
    if (selected_fault == vector_fault::wrong_long_digest)
        *digest = last_byte_flipped(*digest, *digest_len, changed_long_digest);
}

void __wrap__Z17get_cipher_vectorPPKhPiS1_S2_S1_Pj(const uint8_t **plaintext,
                                                    int32_t *plaintext_len,
                                                    const uint8_t **ciphertext,
                                                    int32_t *ciphertext_len, const uint8_t **key,
                                                    uint32_t *key_len)
{
    __real__Z17get_cipher_vectorPPKhPiS1_S2_S1_Pj(plaintext, plaintext_len, ciphertext,
                                                   ciphertext_len, key, key_len);
    switch (selected_fault) {
    case vector_fault::short_plaintext:
        *plaintext_len -= 1;
        break;
    case vector_fault::short_ciphertext:
        *ciphertext_len -= 1;
        break;
    case vector_fault::long_blocks:
        // The length test comes first, so no byte past the block is read.
        *plaintext_len *= 2;
        *ciphertext_len *= 2;
        break;
    case vector_fault::key_20_bytes:
        *key_len = 20;
        break;
    case vector_fault::empty_key:
        *key_len = 0;
        break;
    case vector_fault::wrong_ciphertext:
        *ciphertext = last_byte_flipped(*ciphertext, static_cast<size_t>(*ciphertext_len),
                                        changed_ciphertext);
        break;
    case vector_fault::none:
    case vector_fault::wrong_digest:
    case vector_fault::wrong_long_digest:
        break;
    }
}

} // extern "C"
