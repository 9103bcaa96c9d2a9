// SPDX-License-Identifier: Apache-2.0
// The AES room's small per-architecture pieces in plain C++: the round
// tables' addressing (cipher/aes_block.cpp), the key schedule's byte
// substitutions and InvMixColumns (cipher/aes_key.cpp), the schedule's
// byte order for the CPU's AES instructions and the key context wipe. Always compiled: an architecture's file (cipher/arch_<arch>.h)
// takes from namespace cipher_portable what it does not do its own way, and
// an architecture without a file takes all of it.
#ifndef AESMODULE_CIPHER_ARCH_PORTABLE_H
#define AESMODULE_CIPHER_ARCH_PORTABLE_H

#include "arch/capability.h"
#include "cipher/inner.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace cipher_portable {

// Round table addressing: the four rotated copies of one round table, each
// by its own address; the compiler places them.
struct table_set {
    const uint32_t *t0, *t1, *t2, *t3;
};

[[gnu::always_inline]] inline table_set tables_of(const uint32_t (&tables)[4][256])
{
    return table_set{tables[0], tables[1], tables[2], tables[3]};
}

// Entry i of rotated copy n.
template <int n> [[gnu::always_inline]] inline uint32_t at(const table_set &t, uint32_t i)
{
    if constexpr (n == 0)
        return t.t0[i];
    else if constexpr (n == 1)
        return t.t1[i];
    else if constexpr (n == 2)
        return t.t2[i];
    else
        return t.t3[i];
}

// Key schedule. The decryption words of the inner rounds are computed in a
// pass of their own after the expansion, from memory: with fewer registers
// (32-bit ARM has 14 to allocate) that is shorter than keeping an
// iteration's words and the table addresses live together.
constexpr bool decrypt_words_in_expansion = false;

// SubWord(RotWord(w)).
[[gnu::always_inline]] inline uint32_t sub_rot_word(uint32_t w)
{
    return (forward_sbox[(w >> 16) & 0xFF] << 24 | forward_sbox[(w >> 8) & 0xFF] << 16) |
           (forward_sbox[w & 0xFF] << 8 | forward_sbox[w >> 24]);
}

// SubWord(w).
[[gnu::always_inline]] inline uint32_t sub_word(uint32_t w)
{
    return (forward_sbox[w >> 24] << 24 | forward_sbox[(w >> 16) & 0xFF] << 16) |
           (forward_sbox[(w >> 8) & 0xFF] << 8 | forward_sbox[w & 0xFF]);
}

// InvMixColumns of one round-key word.
[[gnu::always_inline]] inline uint32_t inv_mix_word(uint32_t w)
{
    return decrypt_key_tables[0][w >> 24] ^ decrypt_key_tables[1][(w >> 16) & 0xFF] ^
           decrypt_key_tables[2][(w >> 8) & 0xFF] ^ decrypt_key_tables[3][w & 0xFF];
}

// SubWord(RotWord(w)) for the next iteration; w's decryption word is left to
// the pass after the expansion.
[[gnu::always_inline]] inline uint32_t inv_mix_sub_rot(uint32_t *, uint32_t w)
{
    return sub_rot_word(w);
}

// The same with SubWord(w), for the fifth word of an iteration of 8.
[[gnu::always_inline]] inline uint32_t inv_mix_sub(uint32_t *, uint32_t w)
{
    return sub_word(w);
}

// Sets len bytes at p (16-byte aligned, len a multiple of 16) to zero with
// stores the compiler must keep: 8-byte stores, written out. The empty asm
// statement takes p and may read any memory, so the stores must be complete
// before it and cannot be dropped as dead.
template <size_t len> [[gnu::always_inline]] inline void wipe_secret(void *p)
{
    typedef uint64_t chunk __attribute__((may_alias));
    static_assert(len % 16 == 0);
    chunk *c = static_cast<chunk *>(__builtin_assume_aligned(p, 16));
#pragma GCC unroll 64
    for (size_t i = 0; i < len / sizeof(chunk); ++i)
        c[i] = chunk{};
    __asm__ __volatile__("" : : "r"(c) : "memory");
}

// Where the CPU's AES instructions were chosen at load, each schedule word
// holds its four bytes in FIPS-197 order, as those instructions read a
// round key from memory: on a little-endian CPU both schedules, as the
// expansion wrote them, byte-swapped in place, all 128 words (those past
// the key's rounds are zero), four words a step in a vector of 16 bytes
// (on aarch64 one REV32 a step; a word at a time the loop is not
// vectorised at -O2, and takes five instructions a word).
[[gnu::always_inline]] inline void put_schedule_in_byte_order(cipher_key *ctx)
{
    if constexpr (std::endian::native == std::endian::little) {
        typedef uint8_t bytes16 __attribute__((vector_size(16), may_alias));
        static_assert(offsetof(cipher_key, decrypt_keys) == sizeof ctx->encrypt_keys);
        static_assert(alignof(cipher_key) >= sizeof(bytes16));
        bytes16 *v = reinterpret_cast<bytes16 *>(ctx->encrypt_keys);
        for (size_t i = 0; i < 2 * sizeof ctx->encrypt_keys / sizeof(bytes16); ++i)
            v[i] = __builtin_shufflevector(v[i], v[i], 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    }
}

} // namespace cipher_portable

// An architecture without a file of its own in this room.
#if !AESMODULE_ARCH_X86_64 && !AESMODULE_ARCH_ARM32
namespace cipher_arch = cipher_portable;
#endif

#endif
