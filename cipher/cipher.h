// SPDX-License-Identifier: Apache-2.0
// AES block cipher (FIPS-197): the key context, its loading and wiping, and
// single-block transforms, plus the table set-up the load hook runs, which
// announces itself on standard output. Takes no lock: every caller that
// touches the key context holds the module lock. What only this room's own
// code and its tests use is in cipher/inner.h.
#ifndef AESMODULE_CIPHER_H
#define AESMODULE_CIPHER_H

#include "arch/capability.h"

#include <bit>
#include <cstddef>
#include <cstdint>

struct cpu_report;

// The key context: round keys for both directions and the round count.
// The words are native integers for the table code; where the block
// functions in the CPU's AES instructions were chosen at load, each word
// holds its four bytes in FIPS-197 byte order instead (round key r of a
// direction is then the 16 bytes at its word 4r, as the instructions take
// it). Aligned to 16 bytes, so that those instructions can read each round
// key from its place.
struct alignas(16) cipher_key {
    uint32_t encrypt_keys[64];  // w[0..] of FIPS-197 5.2; round r uses 4r..4r+3
    uint32_t decrypt_keys[64];  // equivalent inverse cipher, in order of use
    int8_t rounds;              // Nr: 10, 12, 14; 0 when no key is loaded
};
static_assert(offsetof(cipher_key, encrypt_keys) == 0);
static_assert(offsetof(cipher_key, decrypt_keys) == 256);
static_assert(offsetof(cipher_key, rounds) == 512);
static_assert(sizeof(cipher_key) == 528);

// Every key and block operation reaches the key context through this
// pointer; null until prepare_cipher points it at the module's one key
// context. Hidden: inside the shared library it is reached PC-relative,
// without a load from the global offset table.
[[gnu::visibility("hidden")]] extern cipher_key *active_key;

// Prints "Initializing...", points active_key at the key context, builds every
// table, prints "Initialization done!". Runs once, from the load hook,
// before any other operation of this room except cipher_block_size.
void prepare_cipher();

// Chooses the block functions that every block from then on runs: those
// in the CPU's AES instructions where this build has them
// (AESMODULE_AES_HW, arch/capability.h) and the report cpu shows them
// (arch/cpu_report.h), the table code otherwise. Runs once, from the load
// hook, before the AES known-answer test, so that the test checks the code
// that then runs, and before any key is loaded (the schedule's byte order
// follows the choice). Returns 1 for the instructions, 0 for the tables.
int select_cipher_code(const cpu_report &cpu);

// The choice, set by select_cipher_code alone. Defined beside the module
// lock (module/interface.cpp), hidden like active_key.
[[gnu::visibility("hidden")]] extern bool hardware_aes_chosen;

// Whether the block functions in the CPU's AES instructions run: the
// exported block calls and encrypt_block/decrypt_block test it, the block
// functions themselves do not.
inline bool aes_in_hardware()
{
    return AESMODULE_AES_HW && hardware_aes_chosen;
}

// Marks the pages that hold the key context's region, at the run-time page
// size, as excluded from core dumps (MADV_DONTDUMP), and locks them in
// memory (mlock) so that they are never swapped out; each is tried whether
// or not the other succeeded. Returns 1 when both succeeded, 0 when either
// failed (mlock fails beyond RLIMIT_MEMLOCK). Called once, from the load
// hook; the marks last until the library is unmapped, and a forked child
// keeps the exclusion from core dumps but not the lock.
int8_t protect_key_pages();

// Expands a key into active_key's encryption and decryption round keys.
// bits 128, 192 or 256: reads bits/8 bytes at key, returns 1. Any other
// value wipes the key context (rounds and all 128 words set to zero) without
// reading key, and returns 0 when bits is 0, -1 otherwise. A successful load
// wipes the context first, so every word past those its schedule computes
// is zero and nothing of an earlier key remains.
int8_t set_cipher_key(const uint8_t *key, int32_t bits);

// Whether active_key holds a loaded key: a round count of 10, 12 or 14.
// Defined here, like cipher_block_size, so that the exported functions'
// status and length tests compile to a few instructions instead of calls.
inline bool cipher_key_loaded()
{
    // Rotated right by one, rounds - 10 is 0, 1 or 2 for 10, 12 and 14;
    // an odd difference sets the top bit.
    const uint32_t from_ten = static_cast<uint8_t>(active_key->rounds) - 10u;
    return std::rotr(from_ten, 1) <= 2;
}

// 128, 192 or 256 for the key loaded behind active_key; 0 when none is
// (the tests read it; the exported functions need only whether one is).
inline int16_t key_length_bits()
{
    if (!cipher_key_loaded())
        return 0;
    // 32 bits per round past six rounds.
    return static_cast<int16_t>(static_cast<uint8_t>(active_key->rounds) * 32 - 192);
}

// The AES block size in bytes: 16.
inline int32_t cipher_block_size()
{
    return 16;
}

// Replace the 16 bytes at block (any alignment) by their AES encryption or
// decryption under the key behind active_key. The caller guarantees that
// prepare_cipher has run and that a key is loaded; neither is checked.
void encrypt_block(uint8_t *block);
void decrypt_block(uint8_t *block);

// The same under the key context ctx, which the caller has read from
// active_key (the exported functions have it at hand from their status
// test). Kept out of line: the one-argument forms are jumps to these.
void encrypt_with_key(uint8_t *block, const cipher_key &ctx);
void decrypt_with_key(uint8_t *block, const cipher_key &ctx);

// The same in the CPU's AES instructions, for a key context whose
// schedules are in byte order (loaded after select_cipher_code chose
// them): one file per architecture (cipher/aes_hw_<arch>.cpp), built with
// its own flags, whose functions read no table, branch only on the two
// comparisons of the round count, use only call-clobbered registers, zero
// every vector register they used and leave nothing on the stack. Run
// only on a CPU that reports the instructions.
#if AESMODULE_AES_HW
void encrypt_with_hw(uint8_t *block, const cipher_key &ctx);
void decrypt_with_hw(uint8_t *block, const cipher_key &ctx);
#else
// Not built here: never chosen, never called.
inline void encrypt_with_hw(uint8_t *, const cipher_key &) {}
inline void decrypt_with_hw(uint8_t *, const cipher_key &) {}
#endif

#endif
