// SPDX-License-Identifier: Apache-2.0
// AES lookup tables (FIPS-197 4.2, 5.1.1, 5.1.3, 5.3.2), generated at load.
#include "cipher/inner.h"

#include "arch/cpu_report.h"

#include <cstdio>

uint32_t round_constants[10];
// Aligned to 64 bytes: a cache line of the block transforms' tables holds
// words of one table only.
alignas(64) uint32_t forward_sbox[256];
alignas(64) uint32_t reverse_sbox[256];
alignas(64) uint32_t forward_tables[4][256];
alignas(64) uint32_t reverse_tables[4][256];
uint32_t decrypt_key_tables[4][256];

namespace {

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS-197 4.2.1).
uint8_t xtime(uint8_t a)
{
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1B : 0x00));
}

uint8_t rotl8(uint8_t v, unsigned n)
{
    return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

// The column that MixColumns (FIPS-197 5.1.3) makes of the byte s in row 0,
// as a word with row 0 in its top byte: coefficients 02, 01, 01, 03.
uint32_t mix_column(uint8_t s)
{
    const uint8_t s2 = xtime(s);
    return static_cast<uint32_t>(s2) << 24 | static_cast<uint32_t>(s) << 16 |
           static_cast<uint32_t>(s) << 8 | static_cast<uint32_t>(s2 ^ s);
}

// The same for InvMixColumns (FIPS-197 5.3.3): coefficients 0E, 09, 0D, 0B,
// from the byte times 2, 4 and 8.
uint32_t inv_mix_column(uint8_t r)
{
    const uint8_t r2 = xtime(r);
    const uint8_t r4 = xtime(r2);
    const uint8_t r8 = xtime(r4);
    return static_cast<uint32_t>(r8 ^ r4 ^ r2) << 24 | static_cast<uint32_t>(r8 ^ r) << 16 |
           static_cast<uint32_t>(r8 ^ r4 ^ r) << 8 | static_cast<uint32_t>(r8 ^ r2 ^ r);
}

// Entry i of the four tables: the word and its rotations right by 8, 16
// and 24 bits.
void store_rotations(uint32_t (&tables)[4][256], unsigned i, uint32_t w)
{
    for (unsigned t = 0; t < 4; ++t) {
        tables[t][i] = w;
        w = (w >> 8) | (w << 24);
    }
}

} // namespace

void generate_tables()
{
    // Round constants: successive powers of x (FIPS-197 5.2).
    uint8_t x = 1;
    for (unsigned i = 0; i < 10; ++i) {
        round_constants[i] = static_cast<uint32_t>(x) << 24;
        x = xtime(x);
    }

    // S-boxes: multiplicative inverse followed by the affine transformation
    // (FIPS-197 5.1.1); 0 has no inverse and maps to 0x63. p runs through
    // the powers of the generator 3 and q through the powers of its inverse
    // 0xF6, so that q is the inverse of p at every step; after 255 steps p
    // is 1 again, having taken every non-zero value once.
    forward_sbox[0] = 0x63;
    reverse_sbox[0x63] = 0;
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ xtime(p));
        // q times 0xF6 = (1 + x)(1 + x^2)(1 + x^4) modulo the polynomial:
        // the three products leave x^8 folded back as the x^7 bit's 0x09.
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if ((q & 0x80) != 0)
            q = static_cast<uint8_t>(q ^ 0x09);
        const uint8_t s = static_cast<uint8_t>(
            q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
        forward_sbox[p] = s;
        reverse_sbox[s] = p;
    } while (p != 1);

    // Round tables: one column of SubBytes + MixColumns and of InvSubBytes +
    // InvMixColumns, each with its three byte rotations (FIPS-197 5.1.3,
    // 5.3.3). Key tables: InvMixColumns of a plain byte, for the decryption
    // key schedule of the equivalent inverse cipher (FIPS-197 5.3.5).
    for (unsigned i = 0; i < 256; ++i) {
        store_rotations(forward_tables, i, mix_column(static_cast<uint8_t>(forward_sbox[i])));
        store_rotations(reverse_tables, i,
                        inv_mix_column(static_cast<uint8_t>(reverse_sbox[i])));
        store_rotations(decrypt_key_tables, i, inv_mix_column(static_cast<uint8_t>(i)));
    }
}

void prepare_cipher()
{
    std::puts("Initializing...");
    active_key = &module_key;
    generate_tables();
    std::puts("Initialization done!");
}

int select_cipher_code(const cpu_report &cpu)
{
    bool instructions = false;
    if constexpr (AESMODULE_AES_HW_X86_64)
        instructions = reports_aes_ni(cpu);
    if constexpr (AESMODULE_AES_HW_ARMV8)
        instructions = reports_armv8_aes(cpu);
    hardware_aes_chosen = instructions;
    return instructions ? 1 : 0;
}
