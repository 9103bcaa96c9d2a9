// SPDX-License-Identifier: Apache-2.0
// SHA-512 (FIPS 180-2), incremental. Pure computation: all state lives in a
// digest_state owned by the caller.
#ifndef AESMODULE_DIGEST_H
#define AESMODULE_DIGEST_H

#include <cstddef>
#include <cstdint>

struct cpu_report;

// SHA-512 sizes in bytes (FIPS 180-2): the digest, and the message block
// that each compression takes.
inline constexpr size_t digest_size = 64;
inline constexpr size_t digest_block_size = 128;

struct digest_state {
    uint64_t bit_count;      // bits in the blocks compressed so far (mod 2^64)
    uint64_t hash_value[8];  // chaining value H0..H7, native integers
    uint32_t fill;           // message bytes waiting at the start of block
    uint8_t block[128];      // the partial block
};
static_assert(offsetof(digest_state, bit_count) == 0);
static_assert(offsetof(digest_state, hash_value) == 8);
static_assert(offsetof(digest_state, fill) == 72);
static_assert(offsetof(digest_state, block) == 76);
static_assert(sizeof(digest_state) == 208);

// Chooses the compression that every digest from then on runs, from the
// CPU report cpu (arch/cpu_report.h): on 32-bit ARM the NEON one when the
// CPU reports NEON, on x86-64 the AVX2 one when it reports AVX2 with the
// YMM state saved, otherwise the one built for every CPU of the
// architecture. Called once at load, before the known-answer test, so that
// the test checks the code that then hashes the library file; before the
// call the compression for every CPU runs. Not thread-safe: nothing may be
// hashing meanwhile. Returns 1 when it chose a compression that needs an
// optional CPU feature, 0 otherwise. The form without an argument reads
// this CPU's report.
int select_digest_code(const cpu_report &cpu);
int select_digest_code();

// Begins a new message: bit_count and fill 0, hash_value H(0). Returns 1.
int digest_start(digest_state *state);

// Absorbs len bytes at bytes (any alignment). Whole blocks are compressed
// straight from the caller's memory when nothing is waiting. Returns 1, or
// 0 without changing anything when fill exceeds 128 (a context that was
// never started or was overwritten).
int digest_update(digest_state *state, const uint8_t *bytes, uint32_t len);

// Pads, compresses the last block(s) and writes the 64-byte digest to out
// (any alignment). Returns 1, or 0 without changing anything or writing out
// when fill exceeds 127. The context is not cleared; start it again before
// hashing another message.
int digest_finish(digest_state *state, uint8_t *out);

#endif
