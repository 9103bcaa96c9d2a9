// SPDX-License-Identifier: Apache-2.0
// AES lookup tables (FIPS-197 4.2, 5.1.1, 5.1.3, 5.3.2), generated at load.
#include "cipher/inner.h"

#include <cstdio>

uint32_t round_constants[10];
uint32_t forward_sbox[256];
uint32_t reverse_sbox[256];
uint32_t forward_tables[4][256];
uint32_t reverse_tables[4][256];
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

uint32_t rotr32(uint32_t w, unsigned n)
{
    return (w >> n) | (w << (32 - n));
}

} // namespace

void generate_tables()
{
    // Powers of the generator 3 and their discrete logarithms. After the
    // loop log_table[1] is 255, not 0; log_table[0] is never used.
    uint8_t power_table[256];
    uint8_t log_table[256] = {};
    uint8_t x = 1;
    for (unsigned i = 0; i < 256; ++i) {
        power_table[i] = x;
        log_table[x] = static_cast<uint8_t>(i);
        x = static_cast<uint8_t>(x ^ xtime(x));
    }

    // A product a * b by logarithms; b may be 0.
    auto multiply = [&](uint8_t log_a, uint8_t b) -> uint32_t {
        if (b == 0)
            return 0;
        return power_table[(log_a + log_table[b]) % 255];
    };

    // Round constants: successive powers of x (FIPS-197 5.2).
    x = 1;
    for (unsigned i = 0; i < 10; ++i) {
        round_constants[i] = static_cast<uint32_t>(x) << 24;
        x = xtime(x);
    }

    // S-boxes: multiplicative inverse followed by the affine transformation
    // (FIPS-197 5.1.1); 0 has no inverse and maps to 0x63.
    forward_sbox[0] = 0x63;
    reverse_sbox[0x63] = 0;
    for (unsigned i = 1; i < 256; ++i) {
        const uint8_t y = power_table[255 - log_table[i]];
        const uint8_t s = static_cast<uint8_t>(
            y ^ rotl8(y, 1) ^ rotl8(y, 2) ^ rotl8(y, 3) ^ rotl8(y, 4) ^ 0x63);
        forward_sbox[i] = s;
        reverse_sbox[s] = i;
    }

    // Round tables: one column of SubBytes + MixColumns (coefficients
    // 2, 1, 1, 3) and of InvSubBytes + InvMixColumns (0E, 09, 0D, 0B), each
    // with its three byte rotations (FIPS-197 5.1.3, 5.3.3).
    const uint8_t log_0b = log_table[0x0B];
    const uint8_t log_0d = log_table[0x0D];
    const uint8_t log_09 = log_table[0x09];
    const uint8_t log_0e = log_table[0x0E];
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t s = static_cast<uint8_t>(forward_sbox[i]);
        const uint8_t d = xtime(s);
        const uint32_t fw = static_cast<uint32_t>(d) << 24 | static_cast<uint32_t>(s) << 16 |
                            static_cast<uint32_t>(s) << 8 | static_cast<uint32_t>(d ^ s);
        forward_tables[0][i] = fw;
        forward_tables[1][i] = rotr32(fw, 8);
        forward_tables[2][i] = rotr32(fw, 16);
        forward_tables[3][i] = rotr32(fw, 24);

        const uint8_t r = static_cast<uint8_t>(reverse_sbox[i]);
        const uint32_t rw = multiply(log_0e, r) << 24 | multiply(log_09, r) << 16 |
                            multiply(log_0d, r) << 8 | multiply(log_0b, r);
        reverse_tables[0][i] = rw;
        reverse_tables[1][i] = rotr32(rw, 8);
        reverse_tables[2][i] = rotr32(rw, 16);
        reverse_tables[3][i] = rotr32(rw, 24);
    }

    // Key tables: InvMixColumns of a plain byte, for the decryption key
    // schedule of the equivalent inverse cipher (FIPS-197 5.3.5).
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned t = 0; t < 4; ++t)
            decrypt_key_tables[t][i] = reverse_tables[t][forward_sbox[i]];
    }
}

void prepare_cipher()
{
    std::puts("Initializing...");
    active_key = &module_key;
    generate_tables();
    std::puts("Initialization done!");
}
