// SPDX-License-Identifier: Apache-2.0
// AES key expansion (FIPS-197 5.2) and the equivalent inverse cipher's
// decryption schedule (FIPS-197 5.3.5).
#include "cipher/inner.h"

cipher_key module_key;
// (active_key is defined in module/interface.cpp, beside the module lock.)

namespace {

uint32_t load_be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// SubWord(RotWord(w)).
uint32_t sub_rot_word(uint32_t w)
{
    return forward_sbox[(w >> 16) & 0xFF] << 24 | forward_sbox[(w >> 8) & 0xFF] << 16 |
           forward_sbox[w & 0xFF] << 8 | forward_sbox[w >> 24];
}

// SubWord(w).
uint32_t sub_word(uint32_t w)
{
    return forward_sbox[w >> 24] << 24 | forward_sbox[(w >> 16) & 0xFF] << 16 |
           forward_sbox[(w >> 8) & 0xFF] << 8 | forward_sbox[w & 0xFF];
}

// InvMixColumns of one round-key word.
uint32_t inv_mix_word(uint32_t w)
{
    return decrypt_key_tables[0][w >> 24] ^ decrypt_key_tables[1][(w >> 16) & 0xFF] ^
           decrypt_key_tables[2][(w >> 8) & 0xFF] ^ decrypt_key_tables[3][w & 0xFF];
}

// Whole iterations of Nk words each, as FIPS-197 5.2 computes them: words
// 4..43 for 128 bits, 6..53 for 192 bits, 8..63 for 256 bits. The last two
// sizes compute a few words past what the rounds use; nothing reads them.
void expand_128(uint32_t *w)
{
    for (unsigned j = 0; j < 10; ++j, w += 4) {
        w[4] = w[0] ^ round_constants[j] ^ sub_rot_word(w[3]);
        w[5] = w[1] ^ w[4];
        w[6] = w[2] ^ w[5];
        w[7] = w[3] ^ w[6];
    }
}

void expand_192(uint32_t *w)
{
    for (unsigned j = 0; j < 8; ++j, w += 6) {
        w[6] = w[0] ^ round_constants[j] ^ sub_rot_word(w[5]);
        w[7] = w[1] ^ w[6];
        w[8] = w[2] ^ w[7];
        w[9] = w[3] ^ w[8];
        w[10] = w[4] ^ w[9];
        w[11] = w[5] ^ w[10];
    }
}

void expand_256(uint32_t *w)
{
    for (unsigned j = 0; j < 7; ++j, w += 8) {
        w[8] = w[0] ^ round_constants[j] ^ sub_rot_word(w[7]);
        w[9] = w[1] ^ w[8];
        w[10] = w[2] ^ w[9];
        w[11] = w[3] ^ w[10];
        w[12] = w[4] ^ sub_word(w[11]);
        w[13] = w[5] ^ w[12];
        w[14] = w[6] ^ w[13];
        w[15] = w[7] ^ w[14];
    }
}

// Wipes the key context: the round count first (a volatile store, which
// the compiler must keep), then every round-key word in one wipe: the two
// schedules are the first 512 bytes of the context.
void wipe_key(cipher_key *ctx)
{
    *static_cast<volatile int8_t *>(&ctx->rounds) = 0;
    static_assert(offsetof(cipher_key, rounds) ==
                  sizeof ctx->encrypt_keys + sizeof ctx->decrypt_keys);
    wipe_secret(ctx, offsetof(cipher_key, rounds));
}

} // namespace

int8_t set_cipher_key(const uint8_t *key, int32_t bits)
{
    cipher_key *ctx = active_key;
    int8_t rounds;
    switch (bits) {
    case 128: rounds = 10; break;
    case 192: rounds = 12; break;
    case 256: rounds = 14; break;
    default:
        wipe_key(ctx);
        return bits == 0 ? 0 : -1;
    }
    // A shorter key writes fewer words than a longer one did before it, and a
    // few words of an AES schedule are enough to run the expansion back to
    // its key: no word of the previous key may survive the load.
    wipe_key(ctx);
    ctx->rounds = rounds;

    uint32_t *ek = ctx->encrypt_keys;
    const unsigned nk = static_cast<unsigned>(bits) / 32;
    for (unsigned k = 0; k < nk; ++k)
        ek[k] = load_be32(key + 4 * k);
    switch (nk) {
    case 4: expand_128(ek); break;
    case 6: expand_192(ek); break;
    default: expand_256(ek); break;
    }

    // Decryption uses the encryption round keys in reverse order, with
    // InvMixColumns applied to those of the inner rounds.
    uint32_t *dk = ctx->decrypt_keys;
    const unsigned last = 4 * static_cast<unsigned>(rounds);
    for (unsigned m = 0; m < 4; ++m)
        dk[m] = ek[last + m];
    for (unsigned j = 1; j < static_cast<unsigned>(rounds); ++j) {
        for (unsigned m = 0; m < 4; ++m)
            dk[4 * j + m] = inv_mix_word(ek[last - 4 * j + m]);
    }
    for (unsigned m = 0; m < 4; ++m)
        dk[last + m] = ek[m];
    return 1;
}

