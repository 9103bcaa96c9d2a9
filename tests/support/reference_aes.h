// SPDX-License-Identifier: Apache-2.0
// A deliberately plain AES written straight from FIPS-197's pseudo-code
// (state as a 4x4 byte array, S-box from the field inverse found by search,
// generic key expansion with "i mod Nk"). Slow, and independent of the
// module's tables, so it serves as an oracle on every target.
#ifndef AESMODULE_TESTS_REFERENCE_AES_H
#define AESMODULE_TESTS_REFERENCE_AES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ref {

uint8_t gf_mul(uint8_t a, uint8_t b);   // FIPS-197 4.2
uint8_t sbox(uint8_t x);                 // FIPS-197 5.1.1
uint8_t inv_sbox(uint8_t x);
uint32_t sub_word(uint32_t w);
uint32_t inv_mix_column(uint32_t w);     // FIPS-197 5.3.3 on one column

// FIPS-197 5.2 KeyExpansion: Nb*(Nr+1) words for a 16-, 24- or 32-byte key.
std::vector<uint32_t> expand_key(const std::vector<uint8_t> &key);
// The same recurrence run on to the given number of words (at most 64),
// past the words that the rounds use.
std::vector<uint32_t> expand_key(const std::vector<uint8_t> &key, size_t words);

// FIPS-197 5.1 Cipher with the given round keys (4*(rounds+1) words).
std::array<uint8_t, 16> encrypt(const std::array<uint8_t, 16> &in,
                                const std::vector<uint32_t> &w, int rounds);
// FIPS-197 5.3 InvCipher with the same (encryption) round keys.
std::array<uint8_t, 16> decrypt(const std::array<uint8_t, 16> &in,
                                const std::vector<uint32_t> &w, int rounds);

std::array<uint8_t, 16> encrypt(const std::array<uint8_t, 16> &in, const std::vector<uint8_t> &key);
std::array<uint8_t, 16> decrypt(const std::array<uint8_t, 16> &in, const std::vector<uint8_t> &key);

} // namespace ref

#endif
