// SPDX-License-Identifier: Apache-2.0
// OpenSSL: AES_encrypt/AES_decrypt (its table assembly, no AES-NI) and its
// SHA-512, through the low-level interfaces it still ships.
#include "subjects.h"

#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

unsigned char block[16];
// AES_KEY stores its round count beside the schedule, so one pair of contexts and one run function
// serve all three key sizes.
AES_KEY enc, dec;
SHA512_CTX digest;
// Kept for run_setkey, which receives only the operation count.
int key_bits;

void set_keys(int bits)
{
    key_bits = bits;
    AES_set_encrypt_key(bench_key, bits, &enc);
    // Expands from bench_key again rather than from enc, so the two calls do not depend on each
    // other's order.
    AES_set_decrypt_key(bench_key, bits, &dec);
}

void run_encrypt(size_t n)
{
    // Input and output are the same block, which makes every call depend on the one before.
    for (size_t i = 0; i < n; ++i)
        AES_encrypt(block, block, &enc);
}

void run_decrypt(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        AES_decrypt(block, block, &dec);
}

// Both schedules: OpenSSL expands the key afresh for the decryption one.
void run_setkey(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        AES_set_encrypt_key(bench_key, key_bits, &enc);
        AES_set_decrypt_key(bench_key, key_bits, &dec);
    }
}

void prepare_digest(int)
{
    // Must precede any update; the runs then only append, and no final call closes the hash.
    SHA512_Init(&digest);
}
void run_pieces(size_t n)
{
    const unsigned char *piece = bench_message();
    for (size_t i = 0; i < n; ++i)
        SHA512_Update(&digest, piece, 128);
}
void run_large(size_t n)
{
    const unsigned char *message = bench_message();
    // With the default size, one operation is 1048576 / 128 = 8192 compressions.
    for (size_t i = 0; i < n; ++i)
        SHA512_Update(&digest, message, bench_large_bytes);
}

} // namespace

// The SETKEY rows need set_keys too, since it is what sets key_bits.
const bench_subject openssl_subjects[] = {
    {"OpenSSL", KIND_ENCRYPT, 128, set_keys, run_encrypt},
    {"OpenSSL", KIND_ENCRYPT, 192, set_keys, run_encrypt},
    {"OpenSSL", KIND_ENCRYPT, 256, set_keys, run_encrypt},
    {"OpenSSL", KIND_DECRYPT, 128, set_keys, run_decrypt},
    {"OpenSSL", KIND_DECRYPT, 192, set_keys, run_decrypt},
    {"OpenSSL", KIND_DECRYPT, 256, set_keys, run_decrypt},
    {"OpenSSL", KIND_SETKEY, 128, set_keys, run_setkey},
    {"OpenSSL", KIND_SETKEY, 192, set_keys, run_setkey},
    {"OpenSSL", KIND_SETKEY, 256, set_keys, run_setkey},
    {"OpenSSL", KIND_DIGEST_PIECES, 0, prepare_digest, run_pieces},
    {"OpenSSL", KIND_DIGEST_LARGE, 0, prepare_digest, run_large},
    {nullptr, KIND_ENCRYPT, 0, nullptr, nullptr},
};

// OpenSSL's EVP interface in ECB mode, one 16-byte block a call: what it
// runs on a CPU with AES-NI (and on ARM with the Crypto Extensions) is its
// hardware code, which it chooses by itself.
namespace {

EVP_CIPHER_CTX *evp_enc, *evp_dec;

const EVP_CIPHER *ecb_of(int bits)
{
    return bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// Both contexts keyed, without padding: each update of 16 bytes gives the
// block at once.
void evp_set_keys(int bits)
{
    key_bits = bits;
    if (evp_enc == nullptr) {
        evp_enc = EVP_CIPHER_CTX_new();
        evp_dec = EVP_CIPHER_CTX_new();
    }
    EVP_EncryptInit_ex(evp_enc, ecb_of(bits), nullptr, bench_key, nullptr);
    EVP_DecryptInit_ex(evp_dec, ecb_of(bits), nullptr, bench_key, nullptr);
    EVP_CIPHER_CTX_set_padding(evp_enc, 0);
    EVP_CIPHER_CTX_set_padding(evp_dec, 0);
}

// Chained as the other calls are: the output is the next input.
void evp_encrypt(size_t n)
{
    int len;
    for (size_t i = 0; i < n; ++i)
        EVP_EncryptUpdate(evp_enc, block, &len, block, 16);
}

void evp_decrypt(size_t n)
{
    int len;
    for (size_t i = 0; i < n; ++i)
        EVP_DecryptUpdate(evp_dec, block, &len, block, 16);
}

// Both schedules, on the contexts made once (no allocation a call).
void evp_setkey(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        EVP_EncryptInit_ex(evp_enc, nullptr, nullptr, bench_key, nullptr);
        EVP_DecryptInit_ex(evp_dec, nullptr, nullptr, bench_key, nullptr);
    }
}

} // namespace

const bench_subject openssl_evp_subjects[] = {
    {"OpenSSL EVP", KIND_ENCRYPT, 128, evp_set_keys, evp_encrypt},
    {"OpenSSL EVP", KIND_ENCRYPT, 192, evp_set_keys, evp_encrypt},
    {"OpenSSL EVP", KIND_ENCRYPT, 256, evp_set_keys, evp_encrypt},
    {"OpenSSL EVP", KIND_DECRYPT, 128, evp_set_keys, evp_decrypt},
    {"OpenSSL EVP", KIND_DECRYPT, 192, evp_set_keys, evp_decrypt},
    {"OpenSSL EVP", KIND_DECRYPT, 256, evp_set_keys, evp_decrypt},
    {"OpenSSL EVP", KIND_SETKEY, 128, evp_set_keys, evp_setkey},
    {"OpenSSL EVP", KIND_SETKEY, 192, evp_set_keys, evp_setkey},
    {"OpenSSL EVP", KIND_SETKEY, 256, evp_set_keys, evp_setkey},
    {nullptr, KIND_ENCRYPT, 0, nullptr, nullptr},
};
