// SPDX-License-Identifier: Apache-2.0
// nettle: its table-driven AES (x86-64: the assembly table path, its
// internal *_c entry points, which skip the AES-NI dispatch; armhf: the
// public functions, which run its ARM assembly) and its SHA-512.
#include "subjects.h"

#include <nettle/aes.h>
#include <nettle/sha2.h>

#include <cstdint>

#if defined(__x86_64__)
// The non-AES-NI variants of nettle's fat x86-64 build, exported for its
// own tests; same signatures as the public functions.
extern "C" {
// In these prototypes the length in bytes comes second and the destination before the source. The
// block runners pass one buffer for both, so a swapped pair would not show in their results.
void _nettle_aes128_encrypt_c(const aes128_ctx *, size_t, uint8_t *, const uint8_t *);
void _nettle_aes192_encrypt_c(const aes192_ctx *, size_t, uint8_t *, const uint8_t *);
void _nettle_aes256_encrypt_c(const aes256_ctx *, size_t, uint8_t *, const uint8_t *);
void _nettle_aes128_decrypt_c(const aes128_ctx *, size_t, uint8_t *, const uint8_t *);
void _nettle_aes192_decrypt_c(const aes192_ctx *, size_t, uint8_t *, const uint8_t *);
void _nettle_aes256_decrypt_c(const aes256_ctx *, size_t, uint8_t *, const uint8_t *);
}
// An operand of ## is pasted before macro expansion, so nettle's own renaming of its public names
// does not get in first: AES_CALL(aes128_encrypt) becomes _nettle_aes128_encrypt_c.
#define AES_CALL(name) _nettle_##name##_c
#else
// Here the same argument gives nettle_aes128_encrypt, the symbol behind the public name.
#define AES_CALL(name) nettle_##name
#endif

namespace {

// Input and output of every block call, in both directions. It is not reset between runs, so each
// run goes on from the bytes the last one left.
uint8_t block[16];
// nettle has a separate context type for each key size, which is why each size has its own runners
// below.
aes128_ctx enc128, dec128;
aes192_ctx enc192, dec192;
aes256_ctx enc256, dec256;
sha512_ctx digest;

// Fills both directions for one key size and leaves the other sizes' contexts untouched, so a
// runner is valid only after a call with its own size. The smaller sizes use the first 16 or 24
// bytes of the 32-byte key.
void set_keys(int bits)
{
    switch (bits) {
    case 128:
        aes128_set_encrypt_key(&enc128, bench_key);
        // The decryption schedule is derived from the encryption one, so the expansion above has
        // to come first.
        aes128_invert_key(&dec128, &enc128);
        break;
    case 192:
        aes192_set_encrypt_key(&enc192, bench_key);
        aes192_invert_key(&dec192, &enc192);
        break;
    // Any size other than 128 or 192 is treated as 256.
    default:
        aes256_set_encrypt_key(&enc256, bench_key);
        aes256_invert_key(&dec256, &enc256);
        break;
    }
}

// Source and destination are the same block, so each call needs the result of the one before and
// calls cannot overlap in the pipeline.
void run_encrypt128(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        AES_CALL(aes128_encrypt)(&enc128, 16, block, block);
}
void run_encrypt192(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        AES_CALL(aes192_encrypt)(&enc192, 16, block, block);
}
void run_encrypt256(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        AES_CALL(aes256_encrypt)(&enc256, 16, block, block);
}
// Takes the inverted schedule; the encryption context would not decrypt.
void run_decrypt128(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        AES_CALL(aes128_decrypt)(&dec128, 16, block, block);
}
void run_decrypt192(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        AES_CALL(aes192_decrypt)(&dec192, 16, block, block);
}
void run_decrypt256(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        AES_CALL(aes256_decrypt)(&dec256, 16, block, block);
}

// Both schedules, the cheapest way nettle offers: expand once, then invert.
void run_setkey128(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        aes128_set_encrypt_key(&enc128, bench_key);
        aes128_invert_key(&dec128, &enc128);
    }
}
void run_setkey192(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        aes192_set_encrypt_key(&enc192, bench_key);
        aes192_invert_key(&dec192, &enc192);
    }
}
void run_setkey256(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        aes256_set_encrypt_key(&enc256, bench_key);
        aes256_invert_key(&dec256, &enc256);
    }
}

// The digest is started but never finished, so successive runs extend one long message.
void prepare_digest(int)
{
    sha512_init(&digest);
}
// 128 bytes is one SHA-512 block, so from a fresh start each update compresses exactly one block
// and leaves nothing buffered.
void run_pieces(size_t n)
{
    const uint8_t *piece = bench_message();
    for (size_t i = 0; i < n; ++i)
        sha512_update(&digest, 128, piece);
}
// One operation is the whole buffer: with bench_large_bytes at 65536, n = 3 hashes 196608 bytes.
void run_large(size_t n)
{
    const uint8_t *message = bench_message();
    for (size_t i = 0; i < n; ++i)
        sha512_update(&digest, bench_large_bytes, message);
}

} // namespace

// The run pointer receives no key size, so the bits of a row must agree with the size its runner
// is written for.
const bench_subject nettle_subjects[] = {
    {"nettle", KIND_ENCRYPT, 128, set_keys, run_encrypt128},
    {"nettle", KIND_ENCRYPT, 192, set_keys, run_encrypt192},
    {"nettle", KIND_ENCRYPT, 256, set_keys, run_encrypt256},
    {"nettle", KIND_DECRYPT, 128, set_keys, run_decrypt128},
    {"nettle", KIND_DECRYPT, 192, set_keys, run_decrypt192},
    {"nettle", KIND_DECRYPT, 256, set_keys, run_decrypt256},
    {"nettle", KIND_SETKEY, 128, set_keys, run_setkey128},
    {"nettle", KIND_SETKEY, 192, set_keys, run_setkey192},
    {"nettle", KIND_SETKEY, 256, set_keys, run_setkey256},
    {"nettle", KIND_DIGEST_PIECES, 0, prepare_digest, run_pieces},
    {"nettle", KIND_DIGEST_LARGE, 0, prepare_digest, run_large},
    {nullptr, KIND_ENCRYPT, 0, nullptr, nullptr},
};

#if defined(__x86_64__)
// nettle's public calls, which its fat build dispatches to its AES-NI code
// on a CPU that reports AES-NI: the peer of the module's hardware path.
namespace {

// Named in full because AES_CALL would select the _c variant on this architecture. The contexts
// are the ones set_keys fills for the table path too.
void run_hw_encrypt128(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        nettle_aes128_encrypt(&enc128, 16, block, block);
}
void run_hw_encrypt192(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        nettle_aes192_encrypt(&enc192, 16, block, block);
}
void run_hw_encrypt256(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        nettle_aes256_encrypt(&enc256, 16, block, block);
}
void run_hw_decrypt128(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        nettle_aes128_decrypt(&dec128, 16, block, block);
}
void run_hw_decrypt192(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        nettle_aes192_decrypt(&dec192, 16, block, block);
}
void run_hw_decrypt256(size_t n)
{
    for (size_t i = 0; i < n; ++i)
        nettle_aes256_decrypt(&dec256, 16, block, block);
}

} // namespace

// Key setup uses the same functions as in nettle_subjects; only the block rows differ.
const bench_subject nettle_hw_subjects[] = {
    {"nettle", KIND_ENCRYPT, 128, set_keys, run_hw_encrypt128},
    {"nettle", KIND_ENCRYPT, 192, set_keys, run_hw_encrypt192},
    {"nettle", KIND_ENCRYPT, 256, set_keys, run_hw_encrypt256},
    {"nettle", KIND_DECRYPT, 128, set_keys, run_hw_decrypt128},
    {"nettle", KIND_DECRYPT, 192, set_keys, run_hw_decrypt192},
    {"nettle", KIND_DECRYPT, 256, set_keys, run_hw_decrypt256},
    {"nettle", KIND_SETKEY, 128, set_keys, run_setkey128},
    {"nettle", KIND_SETKEY, 192, set_keys, run_setkey192},
    {"nettle", KIND_SETKEY, 256, set_keys, run_setkey256},
    {nullptr, KIND_ENCRYPT, 0, nullptr, nullptr},
};
#endif
