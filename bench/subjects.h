// SPDX-License-Identifier: Apache-2.0
// The calls the comparison measures: the module's exported functions and its
// SHA-512, and the same operations in the peer libraries (benchmark-only
// dependencies, never linked into the module). Shared by the wall-time
// comparison (x86-64) and the instruction counter (armhf, under qemu).
#ifndef AESMODULE_BENCH_SUBJECTS_H
#define AESMODULE_BENCH_SUBJECTS_H

#include <cstddef>

// What a row of the tables measures.
enum bench_kind {
    KIND_ENCRYPT,        // one block, chained: each output is the next input
    KIND_DECRYPT,
    KIND_SETKEY,         // both schedules, encryption and decryption
    KIND_DIGEST_PIECES,  // SHA-512 update of one 128-byte piece
    KIND_DIGEST_LARGE,   // SHA-512 update of one large buffer
    KIND_STATUS,         // fips_getstatus: the exported call and its lock alone
};

struct bench_subject {
    const char *impl;  // column: "aesmodule", "nettle", "mbedTLS", "OpenSSL", ...
    bench_kind kind;
    int bits;          // AES key size; 0 for SHA-512
    // Brings the implementation into the state the measured calls need
    // (key loaded, digest started). Runs before the timing, and again before
    // every sample of the wall-time comparison.
    void (*prepare)(int bits);
    // Runs n measured operations.
    void (*run)(size_t n);
};

// Bytes hashed by one KIND_DIGEST_LARGE operation; set before prepare.
extern size_t bench_large_bytes;
// Path of the signed module library; set before any aesmodule prepare.
extern const char *bench_module_path;

// Each peer's subjects, ending with an entry whose impl is null. A count
// binary links one of them, the wall-time comparison links all.
extern const bench_subject aesmodule_subjects[];
extern const bench_subject nettle_subjects[];
extern const bench_subject mbedtls_subjects[];
extern const bench_subject openssl_subjects[];
// x86-64, against the module's hardware path: nettle's public calls (its
// fat build's AES-NI code), OpenSSL's EVP ECB (its AES-NI code), and the
// floor of AES-NI rounds in one out-of-line call a block.
extern const bench_subject nettle_hw_subjects[];
extern const bench_subject openssl_evp_subjects[];
extern const bench_subject aes_ni_floor_subjects[];

// Shared inputs: a fixed key of 32 bytes and a message buffer of at least
// bench_large_bytes bytes, allocated and filled on first use.
extern const unsigned char bench_key[32];
unsigned char *bench_message();

#endif
