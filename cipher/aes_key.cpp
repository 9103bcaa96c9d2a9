// SPDX-License-Identifier: Apache-2.0
// AES key expansion (FIPS-197 5.2) and the equivalent inverse cipher's
// decryption schedule (FIPS-197 5.3.5).
#include "cipher/inner.h"

#include "cipher/arch_arm32.h"
#include "cipher/arch_portable.h"
#include "cipher/arch_x86_64.h"

// The byte substitutions, InvMixColumns and the wipe, the architecture's
// (cipher/arch_*.h).
using cipher_arch::decrypt_words_in_expansion;
using cipher_arch::inv_mix_sub;
using cipher_arch::inv_mix_sub_rot;
using cipher_arch::inv_mix_word;
using cipher_arch::sub_rot_word;
using cipher_arch::sub_word;
using cipher_arch::put_schedule_in_byte_order;
using cipher_arch::wipe_secret;

// (module_key is defined in cipher/key_pages.cpp, in a page of its own;
// active_key in module/interface.cpp, beside the module lock.)

namespace {

// The helpers below are the parts of one straight-line iteration.
#define KEY_INLINE [[gnu::always_inline]] inline

KEY_INLINE uint32_t load_be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

KEY_INLINE void put4(uint32_t *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
}

// The decryption word of w, where the expansion computes them
// (decrypt_words_in_expansion); otherwise the pass after it does.
KEY_INLINE void put_inv_mix(uint32_t *p, uint32_t a)
{
    if constexpr (decrypt_words_in_expansion)
        *p = inv_mix_word(a);
}

KEY_INLINE void put4_inv_mix(uint32_t *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    put_inv_mix(p, a);
    put_inv_mix(p + 1, b);
    put_inv_mix(p + 2, c);
    put_inv_mix(p + 3, d);
}

// Four words of an iteration, in registers: the first takes x, the
// SubWord(RotWord()) term and the round constant, or for the second half of
// an iteration of 8 words the SubWord() term alone.
KEY_INLINE void step_4(uint32_t &w0, uint32_t &w1, uint32_t &w2, uint32_t &w3, uint32_t x)
{
    w0 ^= x;
    w1 ^= w0;
    w2 ^= w1;
    w3 ^= w2;
}

// Decryption round j uses the encryption round Nr - j, InvMixColumns applied
// to all but the first and the last. Each expansion below writes the
// decryption words of the first and last rounds itself, and those of the
// inner rounds too where decrypt_words_in_expansion, as soon as it has
// their encryption words. Each
// iteration's SubWord(RotWord()) term is taken as soon as the word it
// substitutes is there.

// Words 4..43 in 10 iterations: rounds 1 to 10, one each.
void expand_128(const uint8_t *key, uint32_t *ek, uint32_t *dk)
{
    uint32_t w0 = load_be32(key), w1 = load_be32(key + 4), w2 = load_be32(key + 8),
             w3 = load_be32(key + 12);
    put4(ek, w0, w1, w2, w3);
    put4(dk + 40, w0, w1, w2, w3);
    const uint32_t *rcon = round_constants;
    uint32_t t = sub_rot_word(w3);
    for (uint32_t *d = dk + 36; d != dk; d -= 4) {
        ek += 4;
        step_4(w0, w1, w2, w3, *rcon++ ^ t);
        put4(ek, w0, w1, w2, w3);
        put_inv_mix(d, w0);
        put_inv_mix(d + 1, w1);
        put_inv_mix(d + 2, w2);
        t = inv_mix_sub_rot(d + 3, w3);
    }
    step_4(w0, w1, w2, w3, *rcon ^ t);
    put4(ek + 4, w0, w1, w2, w3);
    put4(dk, w0, w1, w2, w3);
}

// One iteration of Nk = 6 words.
KEY_INLINE void step_6(uint32_t &w0, uint32_t &w1, uint32_t &w2, uint32_t &w3, uint32_t &w4,
                       uint32_t &w5, uint32_t x)
{
    step_4(w0, w1, w2, w3, x);
    w4 ^= w3;
    w5 ^= w4;
}

KEY_INLINE void put6(uint32_t *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                     uint32_t f)
{
    put4(p, a, b, c, d);
    p[4] = e;
    p[5] = f;
}

// Words 6..53 in 8 iterations of 6 words, one and a half rounds each; two
// iterations make three rounds. Round 12 (words 48..51) is the last; words
// 52 and 53 are past it, and nothing reads them.
void expand_192(const uint8_t *key, uint32_t *ek, uint32_t *dk)
{
    uint32_t w0 = load_be32(key), w1 = load_be32(key + 4), w2 = load_be32(key + 8),
             w3 = load_be32(key + 12), w4 = load_be32(key + 16), w5 = load_be32(key + 20);
    put6(ek, w0, w1, w2, w3, w4, w5);
    put4(dk + 48, w0, w1, w2, w3);
    put_inv_mix(dk + 44, w4);
    const uint32_t *rcon = round_constants;
    uint32_t t = inv_mix_sub_rot(dk + 45, w5);
    // d: two words before the decryption words of round 2 + 3p, the round
    // the first iteration of pair p completes.
    uint32_t *d = dk + 42;
    for (;;) {
        // Words 6 + 12p .. 11 + 12p: the second half of round 1 + 3p, round
        // 2 + 3p; decryption rounds 11 - 3p and 10 - 3p.
        step_6(w0, w1, w2, w3, w4, w5, *rcon++ ^ t);
        put6(ek + 6, w0, w1, w2, w3, w4, w5);
        put_inv_mix(d + 4, w0);
        put_inv_mix(d + 5, w1);
        put_inv_mix(d - 2, w2);
        put_inv_mix(d - 1, w3);
        put_inv_mix(d, w4);
        t = inv_mix_sub_rot(d + 1, w5);
        if (d == dk + 6)
            break;
        // Words 12 + 12p .. 17 + 12p: round 3 + 3p and the first half of
        // round 4 + 3p.
        step_6(w0, w1, w2, w3, w4, w5, *rcon++ ^ t);
        put6(ek + 12, w0, w1, w2, w3, w4, w5);
        put4_inv_mix(d - 6, w0, w1, w2, w3);
        put_inv_mix(d - 10, w4);
        t = inv_mix_sub_rot(d - 9, w5);
        d -= 12;
        ek += 12;
    }
    step_6(w0, w1, w2, w3, w4, w5, *rcon ^ t);
    put6(ek + 12, w0, w1, w2, w3, w4, w5);
    put4(dk, w0, w1, w2, w3);
}

// Words 8..63 in 7 iterations of 8 words, two rounds each; the fifth word
// of an iteration takes SubWord() of the fourth, without rotation or round
// constant. Round 14 (words 56..59) is the last; words 60 to 63 are past
// it, and nothing reads them.
void expand_256(const uint8_t *key, uint32_t *ek, uint32_t *dk)
{
    uint32_t w0 = load_be32(key), w1 = load_be32(key + 4), w2 = load_be32(key + 8),
             w3 = load_be32(key + 12), w4 = load_be32(key + 16), w5 = load_be32(key + 20),
             w6 = load_be32(key + 24), w7 = load_be32(key + 28);
    put4(ek, w0, w1, w2, w3);
    put4(ek + 4, w4, w5, w6, w7);
    put4(dk + 56, w0, w1, w2, w3);
    put_inv_mix(dk + 52, w4);
    put_inv_mix(dk + 53, w5);
    put_inv_mix(dk + 54, w6);
    const uint32_t *rcon = round_constants;
    uint32_t t = inv_mix_sub_rot(dk + 55, w7);
    for (uint32_t *d = dk + 48; d != dk; d -= 8) {
        ek += 8;
        step_4(w0, w1, w2, w3, *rcon++ ^ t);
        put4(ek, w0, w1, w2, w3);
        put_inv_mix(d, w0);
        put_inv_mix(d + 1, w1);
        put_inv_mix(d + 2, w2);
        step_4(w4, w5, w6, w7, inv_mix_sub(d + 3, w3));
        put4(ek + 4, w4, w5, w6, w7);
        put_inv_mix(d - 4, w4);
        put_inv_mix(d - 3, w5);
        put_inv_mix(d - 2, w6);
        t = inv_mix_sub_rot(d - 1, w7);
    }
    step_4(w0, w1, w2, w3, *rcon ^ t);
    put4(ek + 8, w0, w1, w2, w3);
    put4(dk, w0, w1, w2, w3);
    step_4(w4, w5, w6, w7, sub_word(w3));
    put4(ek + 12, w4, w5, w6, w7);
}

// Wipes the key context: the round count first (a volatile store, which
// the compiler must keep), then both schedules, the context's first 512
// bytes.
KEY_INLINE void wipe_key(cipher_key *ctx)
{
    *static_cast<volatile int8_t *>(&ctx->rounds) = 0;
    constexpr size_t schedules = offsetof(cipher_key, rounds);
    static_assert(schedules == sizeof ctx->encrypt_keys + sizeof ctx->decrypt_keys);
    static_assert(__alignof__(module_key) >= 16);
    wipe_secret<schedules>(ctx);
}

// The decryption words of the inner rounds, from the encryption words in
// memory, where the expansion did not compute them.
[[maybe_unused]] KEY_INLINE void inv_mix_inner_rounds(cipher_key *ctx)
{
    // Each of the four sets by an address of its own: ARM addresses a word
    // as base + index * 4 in one load, with no room for a further constant
    // offset, and the compiler would otherwise add 256 to each index.
    const uint32_t *t0 = decrypt_key_tables[0], *t1 = decrypt_key_tables[1],
                   *t2 = decrypt_key_tables[2], *t3 = decrypt_key_tables[3];
    __asm__("" : "+r"(t1), "+r"(t2), "+r"(t3));
    const unsigned rounds = static_cast<unsigned>(ctx->rounds);
    const uint32_t *ek = ctx->encrypt_keys + 4 * rounds;
    uint32_t *dk = ctx->decrypt_keys;
    for (unsigned j = 1; j < rounds; ++j) {
        ek -= 4;
        dk += 4;
        // Unrolled: as a loop it takes more instructions on 32-bit ARM.
#pragma GCC unroll 4
        for (unsigned m = 0; m < 4; ++m) {
            const uint32_t w = ek[m];
            dk[m] = t0[w >> 24] ^ t1[(w >> 16) & 0xFF] ^ t2[(w >> 8) & 0xFF] ^ t3[w & 0xFF];
        }
    }
}

} // namespace

int8_t set_cipher_key(const uint8_t *key, int32_t bits)
{
    cipher_key *ctx = active_key;
    // Every call wipes first. A shorter key writes fewer words than a longer
    // one did before it, and a few words of an AES schedule are enough to run
    // the expansion back to its key: no word of the previous key may survive
    // the load.
    wipe_key(ctx);
    switch (bits) {
    case 128:
        ctx->rounds = 10;
        expand_128(key, ctx->encrypt_keys, ctx->decrypt_keys);
        break;
    case 192:
        ctx->rounds = 12;
        expand_192(key, ctx->encrypt_keys, ctx->decrypt_keys);
        break;
    case 256:
        ctx->rounds = 14;
        expand_256(key, ctx->encrypt_keys, ctx->decrypt_keys);
        break;
    default:
        return bits == 0 ? 0 : -1;
    }
    if constexpr (!decrypt_words_in_expansion)
        inv_mix_inner_rounds(ctx);
    // The CPU's AES instructions take each round key as 16 bytes in FIPS-197
    // order.
    if (aes_in_hardware())
        put_schedule_in_byte_order(ctx);
    return 1;
}
