// SPDX-License-Identifier: Apache-2.0
#include "support/reference_aes.h"

#include <stdexcept>

namespace ref {

// Multiplies in the AES field GF(2^8) by shift and add: a is doubled once per bit of b, and the
// doublings that match set bits are XORed together. For example, 0x80 times 2 overflows on
// doubling and gives 0x1B.
uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & 1)
            product ^= a;
        // The top bit is read before the shift loses it; XOR with 0x1B then reduces by x^8 + x^4 +
        // x^3 + x + 1.
        const bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry)
            a ^= 0x1B;
        b >>= 1;
    }
    return product;
}

namespace {

// Finds the inverse by trying every candidate. Zero has none and maps to itself, as the S-box
// definition requires.
uint8_t inverse(uint8_t x)
{
    if (x == 0)
        return 0;
    for (int y = 1; y < 256; ++y)
        if (gf_mul(x, static_cast<uint8_t>(y)) == 1)
            return static_cast<uint8_t>(y);
    throw std::logic_error("no inverse");
}

// Computes both S-boxes from their definition instead of copying a table. For x = 0 the inverse is
// 0, so only the constant remains: fwd[0] = 0x63 and inv[0x63] = 0. The forward box is a
// permutation, so the loop fills every entry of inv.
struct boxes {
    uint8_t fwd[256];
    uint8_t inv[256];
    boxes()
    {
        for (int x = 0; x < 256; ++x) {
            // b'_i = b_i ^ b_(i+4) ^ b_(i+5) ^ b_(i+6) ^ b_(i+7) ^ c_i, c = 0x63
            const uint8_t b = inverse(static_cast<uint8_t>(x));
            uint8_t s = 0;
            for (int i = 0; i < 8; ++i) {
                const int bit = ((b >> i) ^ (b >> ((i + 4) % 8)) ^ (b >> ((i + 5) % 8)) ^
                                 (b >> ((i + 6) % 8)) ^ (b >> ((i + 7) % 8)) ^ (0x63 >> i)) & 1;
                s = static_cast<uint8_t>(s | bit << i);
            }
            fwd[x] = s;
            inv[s] = static_cast<uint8_t>(x);
        }
    }
};

const boxes &tables()
{
    // Built once, on first use; C++ makes this initialization thread-safe.
    static const boxes b;
    return b;
}

using state = uint8_t[4][4];  // state[row][column]

void add_round_key(state &s, const std::vector<uint32_t> &w, int round)
{
    // Each schedule word is one column with row 0 in its top byte, hence the shifts 24, 16, 8, 0.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            s[r][c] ^= static_cast<uint8_t>(w[static_cast<size_t>(4 * round + c)] >> (24 - 8 * r));
}

void sub_bytes(state &s, const uint8_t *box)
{
    for (auto &row : s)
        for (auto &b : row)
            b = box[b];
}

// Rotates row r by r places, left for direction 1 and right for -1. The added 4 keeps the index
// from going negative: c = 0, r = 3, direction -1 gives -3 + 4 = 1.
void shift_rows(state &s, int direction)
{
    for (int r = 1; r < 4; ++r) {
        uint8_t row[4];
        for (int c = 0; c < 4; ++c)
            row[c] = s[r][((c + direction * r) % 4 + 4) % 4];
        for (int c = 0; c < 4; ++c)
            s[r][c] = row[c];
    }
}

// coef is the first row of the matrix, and each later row is it rotated right once more: for mix,
// row 1 is 01 02 03 01. The column is copied first because every output byte needs all four old
// ones.
void mix_columns(state &s, const uint8_t coef[4])
{
    for (int c = 0; c < 4; ++c) {
        uint8_t col[4];
        for (int r = 0; r < 4; ++r)
            col[r] = s[r][c];
        for (int r = 0; r < 4; ++r) {
            uint8_t v = 0;
            for (int k = 0; k < 4; ++k)
                v ^= gf_mul(coef[(k - r + 4) % 4], col[k]);
            s[r][c] = v;
        }
    }
}

const uint8_t mix[4] = {0x02, 0x03, 0x01, 0x01};
const uint8_t inv_mix[4] = {0x0E, 0x0B, 0x0D, 0x09};

// Bytes fill the state column by column: byte 5 lands in row 1, column 1.
void load(state &s, const std::array<uint8_t, 16> &in)
{
    for (int i = 0; i < 16; ++i)
        s[i % 4][i / 4] = in[static_cast<size_t>(i)];
}

std::array<uint8_t, 16> store(const state &s)
{
    std::array<uint8_t, 16> out{};
    for (int i = 0; i < 16; ++i)
        out[static_cast<size_t>(i)] = s[i % 4][i / 4];
    return out;
}

// Gives 10, 12 or 14 rounds for 16, 24 or 32 bytes; the size itself is checked in expand_key.
int rounds_for(const std::vector<uint8_t> &key)
{
    return static_cast<int>(key.size() / 4) + 6;
}

} // namespace

uint8_t sbox(uint8_t x) { return tables().fwd[x]; }
uint8_t inv_sbox(uint8_t x) { return tables().inv[x]; }

uint32_t sub_word(uint32_t w)
{
    return static_cast<uint32_t>(sbox(static_cast<uint8_t>(w >> 24))) << 24 |
           static_cast<uint32_t>(sbox(static_cast<uint8_t>(w >> 16))) << 16 |
           static_cast<uint32_t>(sbox(static_cast<uint8_t>(w >> 8))) << 8 |
           sbox(static_cast<uint8_t>(w));
}

// Works in column 0 of an otherwise zero state, so that mix_columns can be reused.
uint32_t inv_mix_column(uint32_t w)
{
    state s{};
    for (int r = 0; r < 4; ++r)
        s[r][0] = static_cast<uint8_t>(w >> (24 - 8 * r));
    mix_columns(s, inv_mix);
    uint32_t out = 0;
    for (int r = 0; r < 4; ++r)
        out |= static_cast<uint32_t>(s[r][0]) << (24 - 8 * r);
    return out;
}

// One round key of four words more than there are rounds: 44 words for a 16-byte key.
std::vector<uint32_t> expand_key(const std::vector<uint8_t> &key)
{
    return expand_key(key, 4 * static_cast<size_t>(rounds_for(key) + 1));
}

std::vector<uint32_t> expand_key(const std::vector<uint8_t> &key, size_t total)
{
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw std::invalid_argument("bad AES key size");
    const size_t nk = key.size() / 4;
    if (total < nk || total > 64)
        throw std::invalid_argument("bad number of key-schedule words");
    std::vector<uint32_t> w(total);
    for (size_t i = 0; i < nk; ++i)
        w[i] = static_cast<uint32_t>(key[4 * i]) << 24 | static_cast<uint32_t>(key[4 * i + 1]) << 16 |
               static_cast<uint32_t>(key[4 * i + 2]) << 8 | key[4 * i + 3];
    uint8_t rcon = 1;
    for (size_t i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // Rotates left by one byte before substituting; the round constant goes into the top
            // byte only.
            temp = sub_word(temp << 8 | temp >> 24) ^ static_cast<uint32_t>(rcon) << 24;
            // Doubling in the field carries the constant past 0x80 to 0x1B and 0x36, which a
            // 16-byte key reaches.
            rcon = gf_mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys (nk = 8) get this extra substitution, halfway between two round
            // constants.
            temp = sub_word(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    return w;
}

// w must hold at least 4 * (rounds + 1) words. The last round stands outside the loop because it
// has no mix_columns.
std::array<uint8_t, 16> encrypt(const std::array<uint8_t, 16> &in, const std::vector<uint32_t> &w,
                                int rounds)
{
    state s;
    load(s, in);
    add_round_key(s, w, 0);
    for (int round = 1; round < rounds; ++round) {
        sub_bytes(s, tables().fwd);
        shift_rows(s, 1);
        mix_columns(s, mix);
        add_round_key(s, w, round);
    }
    sub_bytes(s, tables().fwd);
    shift_rows(s, 1);
    add_round_key(s, w, rounds);
    return store(s);
}

// Undoes encrypt from the last round key back to the first. The round key is added before
// mix_columns, so the same unmodified schedule serves both directions.
std::array<uint8_t, 16> decrypt(const std::array<uint8_t, 16> &in, const std::vector<uint32_t> &w,
                                int rounds)
{
    state s;
    load(s, in);
    add_round_key(s, w, rounds);
    for (int round = rounds - 1; round >= 1; --round) {
        shift_rows(s, -1);
        sub_bytes(s, tables().inv);
        add_round_key(s, w, round);
        mix_columns(s, inv_mix);
    }
    shift_rows(s, -1);
    sub_bytes(s, tables().inv);
    add_round_key(s, w, 0);
    return store(s);
}

std::array<uint8_t, 16> encrypt(const std::array<uint8_t, 16> &in, const std::vector<uint8_t> &key)
{
    return encrypt(in, expand_key(key), rounds_for(key));
}

std::array<uint8_t, 16> decrypt(const std::array<uint8_t, 16> &in, const std::vector<uint8_t> &key)
{
    return decrypt(in, expand_key(key), rounds_for(key));
}

} // namespace ref
