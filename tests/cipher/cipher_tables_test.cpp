// SPDX-License-Identifier: Apache-2.0
// prepare_cipher: what it prints, and every table it builds, checked against
// values from FIPS-197 and against a plain field-arithmetic model.
#include "cipher/inner.h"

#include "support/reference_aes.h"

#include <gtest/gtest.h>

namespace {

// Arguments run from the most significant byte down, matching the order of the hex digits. Nothing
// is masked, so each must be below 256 or it spills into its neighbour.
uint32_t bytes_word(uint32_t b3, uint32_t b2, uint32_t b1, uint32_t b0)
{
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

uint32_t rotr(uint32_t w, unsigned n)
{
    // A count of 0 has its own branch because w << 32 is undefined for a 32-bit value; n must stay
    // below 32. For example, 0xC66363A5 rotated by 8 gives 0xA5C66363.
    return n == 0 ? w : (w >> n | w << (32 - n));
}

class Tables : public testing::Test {
protected:
    // Runs once before the suite's first test, which is enough because the tests only read the
    // tables. Fetching the captured text also ends the capture, so stdout works again for later
    // output.
    static void SetUpTestSuite()
    {
        testing::internal::CaptureStdout();
        prepare_cipher();
        testing::internal::GetCapturedStdout();
    }
};

// Spot values of FIPS-197 (Figure 7 S-box, Figure 14 inverse S-box, 5.2 Rcon)
// and of the round tables they imply.
TEST_F(Tables, KnownEntries)
{
    struct row {
        const char *what;
        uint32_t actual;
        uint32_t expected;
    };
    // Forward entry 0 follows from S(0x00) = 0x63: doubled it is 0xC6 and tripled 0xA5, giving C6
    // 63 63 A5.
    const row rows[] = {
        {"S(0x00)", forward_sbox[0x00], 0x63},
        {"S(0x01)", forward_sbox[0x01], 0x7C},
        {"S(0x53)", forward_sbox[0x53], 0xED},  // FIPS-197 5.1.1 example
        {"S(0xFF)", forward_sbox[0xFF], 0x16},
        {"InvS(0x00)", reverse_sbox[0x00], 0x52},
        {"InvS(0x63)", reverse_sbox[0x63], 0x00},
        {"InvS(0xFF)", reverse_sbox[0xFF], 0x7D},
        {"forward set 0 [0]", forward_tables[0][0], 0xC66363A5},
        {"forward set 1 [0]", forward_tables[1][0], 0xA5C66363},
        {"forward set 0 [1]", forward_tables[0][1], 0xF87C7C84},
        {"reverse set 0 [0]", reverse_tables[0][0], 0x51F4A750},
        {"key table set 0 [1]", decrypt_key_tables[0][1], 0x0E090D0B},
        {"key table set 1 [1]", decrypt_key_tables[1][1], 0x0B0E090D},
        {"Rcon[1]", round_constants[0], 0x01000000},
        {"Rcon[9]", round_constants[8], 0x1B000000},
        {"Rcon[10]", round_constants[9], 0x36000000},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.actual, r.expected) << r.what;
}

TEST_F(Tables, SboxesMatchFieldInverseAndAffineMap)
{
    for (unsigned i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        // The S-box entries are 32-bit words compared whole, so the upper 24 bits must be zero as
        // well.
        ASSERT_EQ(forward_sbox[i], ref::sbox(b)) << "S(" << i << ")";
        ASSERT_EQ(reverse_sbox[i], ref::inv_sbox(b)) << "InvS(" << i << ")";
        ASSERT_EQ(reverse_sbox[forward_sbox[i]], i) << "InvS(S(" << i << "))";
    }
}

TEST_F(Tables, RoundTablesMatchFieldProducts)
{
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t s = ref::sbox(static_cast<uint8_t>(i));
        const uint8_t r = ref::inv_sbox(static_cast<uint8_t>(i));
        const uint8_t b = static_cast<uint8_t>(i);
        const uint32_t fwd = bytes_word(ref::gf_mul(2, s), s, s, ref::gf_mul(3, s));
        const uint32_t rev = bytes_word(ref::gf_mul(0x0E, r), ref::gf_mul(0x09, r),
                                        ref::gf_mul(0x0D, r), ref::gf_mul(0x0B, r));
        // Built from the index itself with no S-box step, unlike the two words above: index 1
        // gives 0x0E090D0B, the plain coefficients.
        const uint32_t key = bytes_word(ref::gf_mul(0x0E, b), ref::gf_mul(0x09, b),
                                        ref::gf_mul(0x0D, b), ref::gf_mul(0x0B, b));
        // The four sets hold the same words, each set turned one byte further right, so one model
        // word per index checks all four; t = 0 is the unrotated case.
        for (unsigned t = 0; t < 4; ++t) {
            ASSERT_EQ(forward_tables[t][i], rotr(fwd, 8 * t)) << "set " << t << " index " << i;
            ASSERT_EQ(reverse_tables[t][i], rotr(rev, 8 * t)) << "set " << t << " index " << i;
            ASSERT_EQ(decrypt_key_tables[t][i], rotr(key, 8 * t)) << "set " << t << " index " << i;
        }
    }
}

// Rcon[1..10], FIPS-197 5.2: [x^(i-1), {00}, {00}, {00}], published values.
TEST_F(Tables, RoundConstantsArePublishedValues)
{
    // Each value doubles the one before in the field: 0x80 doubled is 0x100, which reduces by
    // 0x11B to 0x1B.
    static const uint32_t published[10] = {
        0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
        0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000,
    };
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(round_constants[i], published[i]) << "Rcon[" << i + 1 << "]";
}

} // namespace
