// SPDX-License-Identifier: Apache-2.0
// mbedTLS: its software table AES (mbedtls_internal_aes_encrypt/_decrypt,
// below the AES-NI dispatch, with its key setup kept on the software path)
// and its SHA-512.
#include "subjects.h"

#include <mbedtls/aes.h>
#include <mbedtls/sha512.h>

#include <cstdint>

#if defined(__x86_64__)
// mbedTLS asks this function whether to use AES-NI, through its own PLT, so
// the definition here replaces it: key setup takes the software path. The
// count tells the comparison that the replacement took effect.
unsigned bench_mbedtls_aesni_queries = 0;
extern "C" int mbedtls_aesni_has_support(unsigned int)
{
    ++bench_mbedtls_aesni_queries;
    return 0;
}
#endif

namespace {

unsigned char block[16];
mbedtls_aes_context enc, dec;
mbedtls_sha512_context digest;
int key_bits;

void set_keys(int bits)
{
    key_bits = bits;
    mbedtls_aes_init(&enc);
    mbedtls_aes_init(&dec);
    mbedtls_aes_setkey_enc(&enc, bench_key, static_cast<unsigned>(bits));
    mbedtls_aes_setkey_dec(&dec, bench_key, static_cast<unsigned>(bits));
}

void run_encrypt(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        mbedtls_internal_aes_encrypt(&enc, block, block);
}

void run_decrypt(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        mbedtls_internal_aes_decrypt(&dec, block, block);
}

// Both schedules: mbedTLS derives the decryption one from a fresh expansion.
void run_setkey(size_t n)
{
    const auto bits = static_cast<unsigned>(key_bits);
    for (size_t i = 0; i < n; ++i) {
        mbedtls_aes_setkey_enc(&enc, bench_key, bits);
        mbedtls_aes_setkey_dec(&dec, bench_key, bits);
    }
}

void prepare_digest(int)
{
    mbedtls_sha512_init(&digest);
    mbedtls_sha512_starts_ret(&digest, 0);
}
void run_pieces(size_t n)
{
    const unsigned char *piece = bench_message();
    for (size_t i = 0; i < n; ++i)
        mbedtls_sha512_update_ret(&digest, piece, 128);
}
void run_large(size_t n)
{
    const unsigned char *message = bench_message();
    for (size_t i = 0; i < n; ++i)
        mbedtls_sha512_update_ret(&digest, message, bench_large_bytes);
}

} // namespace

const bench_subject mbedtls_subjects[] = {
    {"mbedTLS", KIND_ENCRYPT, 128, set_keys, run_encrypt},
    {"mbedTLS", KIND_ENCRYPT, 192, set_keys, run_encrypt},
    {"mbedTLS", KIND_ENCRYPT, 256, set_keys, run_encrypt},
    {"mbedTLS", KIND_DECRYPT, 128, set_keys, run_decrypt},
    {"mbedTLS", KIND_DECRYPT, 192, set_keys, run_decrypt},
    {"mbedTLS", KIND_DECRYPT, 256, set_keys, run_decrypt},
    {"mbedTLS", KIND_SETKEY, 128, set_keys, run_setkey},
    {"mbedTLS", KIND_SETKEY, 192, set_keys, run_setkey},
    {"mbedTLS", KIND_SETKEY, 256, set_keys, run_setkey},
    {"mbedTLS", KIND_DIGEST_PIECES, 0, prepare_digest, run_pieces},
    {"mbedTLS", KIND_DIGEST_LARGE, 0, prepare_digest, run_large},
    {nullptr, KIND_ENCRYPT, 0, nullptr, nullptr},
};
