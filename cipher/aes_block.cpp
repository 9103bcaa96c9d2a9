// SPDX-License-Identifier: Apache-2.0
// AES block encryption (FIPS-197 5.1) and decryption by the equivalent
// inverse cipher (FIPS-197 5.3.5), table-driven. Not constant-time.
#include "cipher/inner.h"
#include "cipher/table_touch.h"

#include "cipher/arch_arm32.h"
#include "cipher/arch_portable.h"
#include "cipher/arch_x86_64.h"

#include <atomic>
#include <bit>

#define AES_ROUND_INLINE [[gnu::always_inline]] inline

// The round tables' addressing, the architecture's (cipher/arch_*.h).
using cipher_arch::at;
using cipher_arch::table_set;
using cipher_arch::tables_of;

namespace {

AES_ROUND_INLINE uint32_t b3(uint32_t w) { return w >> 24; }
AES_ROUND_INLINE uint32_t b2(uint32_t w) { return (w >> 16) & 0xFF; }
AES_ROUND_INLINE uint32_t b1(uint32_t w) { return (w >> 8) & 0xFF; }
AES_ROUND_INLINE uint32_t b0(uint32_t w) { return w & 0xFF; }

// Bytes one at a time: any alignment, big-endian on any CPU.
AES_ROUND_INLINE uint32_t load_column(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// The word in big-endian byte order, copied as four bytes (any alignment).
// Written as single byte stores, GCC's store merging on x86-64 assembles
// the whole block in 64-bit registers byte by byte instead.
AES_ROUND_INLINE void store_column(uint8_t *p, uint32_t w)
{
    if constexpr (std::endian::native == std::endian::little)
        w = __builtin_bswap32(w);
    __builtin_memcpy(p, &w, sizeof w);
}

struct block_state {
    uint32_t x0, x1, x2, x3;
};

// The rounds below take the old state word by word: the four lookups of
// X0's bytes (one into each new word), then X1's, X2's and X3's, so that
// each old word is dead after its four lookups. The round-key words are
// added in pairs once X1 is done, read two at a time into registers that
// have freed up by then (one ldrd a pair on 32-bit ARM).
AES_ROUND_INLINE void add_round_key(uint32_t &y0, uint32_t &y1, uint32_t &y2, uint32_t &y3,
                                    const uint32_t *k)
{
#if defined(__OPTIMIZE__)
    const uint32_t k0 = k[0], k1 = k[1];
    y0 ^= k0;
    y1 ^= k1;
    const uint32_t k2 = k[2], k3 = k[3];
    y2 ^= k2;
    y3 ^= k3;
#else
    // Unoptimised, every named local has a stack slot of its own, below the
    // depth the block wipe reaches: no key word goes into one.
    y0 ^= k[0];
    y1 ^= k[1];
    y2 ^= k[2];
    y3 ^= k[3];
#endif
}

// SubBytes, ShiftRows, MixColumns and AddRoundKey in one lookup per byte:
// Yj = K[j] ^ T0[B3(Xj)] ^ T1[B2(Xj+1)] ^ T2[B1(Xj+2)] ^ T3[B0(Xj+3)].
AES_ROUND_INLINE void forward_round(block_state &s, const uint32_t *k, const table_set &t)
{
    uint32_t y0 = at<0>(t, b3(s.x0)), y1 = at<3>(t, b0(s.x0));
    uint32_t y2 = at<2>(t, b1(s.x0)), y3 = at<1>(t, b2(s.x0));
    y0 ^= at<1>(t, b2(s.x1));
    y1 ^= at<0>(t, b3(s.x1));
    y2 ^= at<3>(t, b0(s.x1));
    y3 ^= at<2>(t, b1(s.x1));
    add_round_key(y0, y1, y2, y3, k);
    y0 ^= at<2>(t, b1(s.x2));
    y1 ^= at<1>(t, b2(s.x2));
    y2 ^= at<0>(t, b3(s.x2));
    y3 ^= at<3>(t, b0(s.x2));
    y0 ^= at<3>(t, b0(s.x3));
    y1 ^= at<2>(t, b1(s.x3));
    y2 ^= at<1>(t, b2(s.x3));
    y3 ^= at<0>(t, b3(s.x3));
    s = {y0, y1, y2, y3};
}

// The last round has no MixColumns: S-box bytes shifted into place.
// Zj = K[j] ^ S[B3(Xj)] << 24 ^ S[B2(Xj+1)] << 16 ^ S[B1(Xj+2)] << 8 ^ S[B0(Xj+3)].
// The table addresses are free by now, so each word is summed on its own,
// starting from its key word (which takes the first shift for free).
AES_ROUND_INLINE void forward_final_round(block_state &s, const uint32_t *k, const table_set &)
{
    const uint32_t *const sb = forward_sbox;
    uint32_t y0 = 0, y1 = 0, y2 = 0, y3 = 0;
    add_round_key(y0, y1, y2, y3, k);
    y0 = y0 ^ sb[b3(s.x0)] << 24 ^ sb[b2(s.x1)] << 16 ^ sb[b1(s.x2)] << 8 ^ sb[b0(s.x3)];
    y1 = y1 ^ sb[b3(s.x1)] << 24 ^ sb[b2(s.x2)] << 16 ^ sb[b1(s.x3)] << 8 ^ sb[b0(s.x0)];
    y2 = y2 ^ sb[b3(s.x2)] << 24 ^ sb[b2(s.x3)] << 16 ^ sb[b1(s.x0)] << 8 ^ sb[b0(s.x1)];
    y3 = y3 ^ sb[b3(s.x3)] << 24 ^ sb[b2(s.x0)] << 16 ^ sb[b1(s.x1)] << 8 ^ sb[b0(s.x2)];
    s = {y0, y1, y2, y3};
}

// InvSubBytes, InvShiftRows, InvMixColumns and AddRoundKey (with a round key
// that has been through InvMixColumns) in one lookup per byte:
// Yj = D[j] ^ R0[B3(Xj)] ^ R1[B2(Xj+3)] ^ R2[B1(Xj+2)] ^ R3[B0(Xj+1)].
AES_ROUND_INLINE void reverse_round(block_state &s, const uint32_t *k, const table_set &t)
{
    uint32_t y0 = at<0>(t, b3(s.x0)), y1 = at<1>(t, b2(s.x0));
    uint32_t y2 = at<2>(t, b1(s.x0)), y3 = at<3>(t, b0(s.x0));
    y0 ^= at<3>(t, b0(s.x1));
    y1 ^= at<0>(t, b3(s.x1));
    y2 ^= at<1>(t, b2(s.x1));
    y3 ^= at<2>(t, b1(s.x1));
    add_round_key(y0, y1, y2, y3, k);
    y0 ^= at<2>(t, b1(s.x2));
    y1 ^= at<3>(t, b0(s.x2));
    y2 ^= at<0>(t, b3(s.x2));
    y3 ^= at<1>(t, b2(s.x2));
    y0 ^= at<1>(t, b2(s.x3));
    y1 ^= at<2>(t, b1(s.x3));
    y2 ^= at<3>(t, b0(s.x3));
    y3 ^= at<0>(t, b3(s.x3));
    s = {y0, y1, y2, y3};
}

// Zj = D[j] ^ InvS[B3(Xj)] << 24 ^ InvS[B2(Xj+3)] << 16 ^ InvS[B1(Xj+2)] << 8 ^ InvS[B0(Xj+1)].
AES_ROUND_INLINE void reverse_final_round(block_state &s, const uint32_t *k, const table_set &)
{
    const uint32_t *const sb = reverse_sbox;
    uint32_t y0 = 0, y1 = 0, y2 = 0, y3 = 0;
    add_round_key(y0, y1, y2, y3, k);
    y0 = y0 ^ sb[b3(s.x0)] << 24 ^ sb[b2(s.x3)] << 16 ^ sb[b1(s.x2)] << 8 ^ sb[b0(s.x1)];
    y1 = y1 ^ sb[b3(s.x1)] << 24 ^ sb[b2(s.x0)] << 16 ^ sb[b1(s.x3)] << 8 ^ sb[b0(s.x2)];
    y2 = y2 ^ sb[b3(s.x2)] << 24 ^ sb[b2(s.x1)] << 16 ^ sb[b1(s.x0)] << 8 ^ sb[b0(s.x3)];
    y3 = y3 ^ sb[b3(s.x3)] << 24 ^ sb[b2(s.x2)] << 16 ^ sb[b1(s.x1)] << 8 ^ sb[b0(s.x0)];
    s = {y0, y1, y2, y3};
}

AES_ROUND_INLINE block_state load_block(const uint8_t *block, const uint32_t *k)
{
    block_state s{load_column(block), load_column(block + 4), load_column(block + 8),
                  load_column(block + 12)};
    add_round_key(s.x0, s.x1, s.x2, s.x3, k);
    return s;
}

AES_ROUND_INLINE void store_block(uint8_t *block, const block_state &s)
{
    store_column(block, s.x0);
    store_column(block + 4, s.x1);
    store_column(block + 8, s.x2);
    store_column(block + 12, s.x3);
}

using round_function = void (*)(block_state &, const uint32_t *, const table_set &);

// The round schedule shared by both directions (FIPS-197 5.1, 5.3.5): the
// initial key addition, nine full rounds, two more for a 192-bit key and two
// more again for a 256-bit key, then the final round. Written out, with the
// two tests of the round count as its only branches; a round count of 0 (a
// wiped context) takes the ten-round path.
template <round_function full_round, round_function final_round>
AES_ROUND_INLINE void transform_block(uint8_t *block, const uint32_t *k, const cipher_key &ctx,
                                      const table_set &t)
{
    block_state s = load_block(block, k);
    full_round(s, k + 4, t);   // round 1
    full_round(s, k + 8, t);   // round 2
    full_round(s, k + 12, t);  // round 3
    full_round(s, k + 16, t);  // round 4
    full_round(s, k + 20, t);  // round 5
    full_round(s, k + 24, t);  // round 6
    full_round(s, k + 28, t);  // round 7
    full_round(s, k + 32, t);  // round 8
    full_round(s, k + 36, t);  // round 9
    const uint32_t *final_key = k + 40;
    if (ctx.rounds > 10) {
        full_round(s, k + 40, t);  // round 10 of 12 or 14
        full_round(s, k + 44, t);  // round 11
        final_key = k + 48;
        // Read the round count again rather than keep it in a register (or
        // a stack slot) through rounds 10 and 11. A signal fence binds the
        // compiler alone, and less than an asm memory clobber, which would
        // also reload what the rounds hold.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (ctx.rounds > 12) {
            full_round(s, k + 48, t);  // round 12 of 14
            full_round(s, k + 52, t);  // round 13
            final_key = k + 56;
        }
    }
    final_round(s, final_key, t);
    store_block(block, s);
}

} // namespace

void touch_tables(const uint32_t (*round_tables)[256], const uint32_t *sbox)
{
    table_touch::read_table<sizeof forward_tables>(&round_tables[0][0]);
    table_touch::read_table<sizeof forward_sbox>(sbox);
}

[[gnu::noinline]] void encrypt_with_key(uint8_t *block, const cipher_key &ctx)
{
    touch_encrypt_tables();
    const table_set t = tables_of(forward_tables);
    transform_block<forward_round, forward_final_round>(block, ctx.encrypt_keys, ctx, t);
}

[[gnu::noinline]] void decrypt_with_key(uint8_t *block, const cipher_key &ctx)
{
    touch_decrypt_tables();
    const table_set t = tables_of(reverse_tables);
    transform_block<reverse_round, reverse_final_round>(block, ctx.decrypt_keys, ctx, t);
}

// The choice made at load (select_cipher_code): the known-answer test
// checks the code that the exported calls then run.
void encrypt_block(uint8_t *block)
{
    if (aes_in_hardware())
        encrypt_with_hw(block, *active_key);
    else
        encrypt_with_key(block, *active_key);
}

void decrypt_block(uint8_t *block)
{
    if (aes_in_hardware())
        decrypt_with_hw(block, *active_key);
    else
        decrypt_with_key(block, *active_key);
}
