// SPDX-License-Identifier: Apache-2.0
// The floor for one block a call on x86-64: AES-NI rounds in a function of
// their own, called once a block, with no lock, no status test and no
// register or stack clearing. The round keys are OpenSSL's table-code
// schedules (the decryption one is the equivalent inverse cipher's, as
// AESDEC takes it), byte-swapped into FIPS-197 order once, untimed.
#include "subjects.h"

#include <immintrin.h>
#include <openssl/aes.h>

#include <cstdint>

namespace {

alignas(16) uint8_t block[16];
alignas(16) __m128i enc_keys[15], dec_keys[15];

void to_byte_order(const AES_KEY &from, __m128i *to, int rounds)
{
    for (int r = 0; r <= rounds; ++r) {
        uint32_t w[4];
        for (int m = 0; m < 4; ++m)
            w[m] = __builtin_bswap32(from.rd_key[4 * r + m]);
        to[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
    }
}

void set_keys(int bits)
{
    AES_KEY enc, dec;
    AES_set_encrypt_key(bench_key, bits, &enc);
    AES_set_decrypt_key(bench_key, bits, &dec);
    const int rounds = bits / 32 + 6;
    to_byte_order(enc, enc_keys, rounds);
    to_byte_order(dec, dec_keys, rounds);
}

template <int rounds> [[gnu::noinline]] void encrypt_block(uint8_t *b, const __m128i *k)
{
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), k[0]);
#pragma GCC unroll 16
    for (int r = 1; r < rounds; ++r)
        x = _mm_aesenc_si128(x, k[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(b), _mm_aesenclast_si128(x, k[rounds]));
}

template <int rounds> [[gnu::noinline]] void decrypt_block(uint8_t *b, const __m128i *k)
{
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), k[0]);
#pragma GCC unroll 16
    for (int r = 1; r < rounds; ++r)
        x = _mm_aesdec_si128(x, k[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(b), _mm_aesdeclast_si128(x, k[rounds]));
}

template <int rounds> void run_encrypt(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        encrypt_block<rounds>(block, enc_keys);
}

template <int rounds> void run_decrypt(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        decrypt_block<rounds>(block, dec_keys);
}

} // namespace

const bench_subject aes_ni_floor_subjects[] = {
    {"AES-NI floor", KIND_ENCRYPT, 128, set_keys, run_encrypt<10>},
    {"AES-NI floor", KIND_ENCRYPT, 192, set_keys, run_encrypt<12>},
    {"AES-NI floor", KIND_ENCRYPT, 256, set_keys, run_encrypt<14>},
    {"AES-NI floor", KIND_DECRYPT, 128, set_keys, run_decrypt<10>},
    {"AES-NI floor", KIND_DECRYPT, 192, set_keys, run_decrypt<12>},
    {"AES-NI floor", KIND_DECRYPT, 256, set_keys, run_decrypt<14>},
    {nullptr, KIND_ENCRYPT, 0, nullptr, nullptr},
};
