// SPDX-License-Identifier: Apache-2.0
// set_cipher_key and key_length_bits: the FIPS-197 key schedules, the exact
// words each key size writes, and every way of wiping.
#include "cipher/inner.h"

#include "hex.h"
#include "support/reference_aes.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr uint32_t sentinel = 0xA5A5A5A5;

struct appendix_a_case {
    const char *name;
    const char *key;
    int bits;
    int rounds;
    // FIPS-197 Appendix A: the first word the expansion derives (w[Nk]) and
    // the last one the rounds use (w[4*Nr+3]).
    uint32_t first_derived;
    uint32_t last_used;
    // Encryption words a load writes: whole iterations of Nk words, which for
    // 192 and 256 bits run 2 and 4 words past the 52 and 60 the rounds use.
    size_t encrypt_written;
};

// FIPS-197 Appendix A.1, A.2, A.3.
const appendix_a_case appendix_a[] = {
    {"A.1 128-bit", "2b7e151628aed2a6abf7158809cf4f3c", 128, 10, 0xa0fafe17, 0xb6630ca6, 44},
    {"A.2 192-bit", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 192, 12, 0xfe0c91f7,
     0x01002202, 54},
    {"A.3 256-bit", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 256, 14,
     0x9ba35411, 0x706c631e, 64},
};

void PrintTo(const appendix_a_case &c, std::ostream *os)
{
    *os << c.name;
}

// A schedule word as an integer: the table code keeps native integers,
// the CPU's AES instructions each word's bytes in FIPS-197 order (their own
// test is in cipher_code_test.cpp).
uint32_t as_word(const uint32_t &stored)
{
    if (!aes_in_hardware())
        return stored;
    const auto *b = reinterpret_cast<const uint8_t *>(&stored);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

uint32_t encrypt_word(size_t i)
{
    return as_word(module_key.encrypt_keys[i]);
}

uint32_t decrypt_word(size_t i)
{
    return as_word(module_key.decrypt_keys[i]);
}

void fill_context(uint32_t value)
{
    for (auto &w : module_key.encrypt_keys)
        w = value;
    for (auto &w : module_key.decrypt_keys)
        w = value;
}

bool context_is_wiped()
{
    for (uint32_t w : module_key.encrypt_keys)
        if (w != 0)
            return false;
    for (uint32_t w : module_key.decrypt_keys)
        if (w != 0)
            return false;
    return module_key.rounds == 0;
}

class KeySchedule : public testing::TestWithParam<appendix_a_case> {
protected:
    void TearDown() override { set_cipher_key(nullptr, 0); }
};

TEST_P(KeySchedule, EncryptionWordsMatchFips197)
{
    const appendix_a_case &c = GetParam();
    const std::vector<uint8_t> key = from_hex(c.key);
    ASSERT_EQ(set_cipher_key(key.data(), c.bits), 1);
    EXPECT_EQ(module_key.rounds, c.rounds);
    EXPECT_EQ(key_length_bits(), c.bits);

    const size_t nk = key.size() / 4;
    const size_t used = 4 * static_cast<size_t>(c.rounds) + 4;
    EXPECT_EQ(encrypt_word(nk), c.first_derived);
    EXPECT_EQ(encrypt_word(used - 1), c.last_used);
    // Every word written, those past the rounds' needs included, follows
    // FIPS-197's recurrence as the reference model runs it.
    const std::vector<uint32_t> expected = ref::expand_key(key, c.encrypt_written);
    for (size_t i = 0; i < c.encrypt_written; ++i)
        EXPECT_EQ(encrypt_word(i), expected[i]) << "w[" << i << "]";
}

TEST_P(KeySchedule, DecryptionWordsAreTheInverseCipherSchedule)
{
    const appendix_a_case &c = GetParam();
    const std::vector<uint8_t> key = from_hex(c.key);
    ASSERT_EQ(set_cipher_key(key.data(), c.bits), 1);
    const auto ek = encrypt_word;
    const auto dk = decrypt_word;
    const size_t nr = static_cast<size_t>(c.rounds);
    for (size_t m = 0; m < 4; ++m) {
        EXPECT_EQ(dk(m), ek(4 * nr + m)) << "first group, word " << m;
        EXPECT_EQ(dk(4 * nr + m), ek(m)) << "last group, word " << m;
    }
    for (size_t j = 1; j < nr; ++j)
        for (size_t m = 0; m < 4; ++m)
            EXPECT_EQ(dk(4 * j + m), ref::inv_mix_column(ek(4 * (nr - j) + m)))
                << "group " << j << ", word " << m;
}

// A load writes exactly the words of its schedule: 44/54/64 encryption words
// (192 and 256 bits compute whole iterations past what the rounds use) and
// 44/52/60 decryption words. Everything else is zero, whatever was there.
TEST_P(KeySchedule, WritesExactlyItsWords)
{
    const appendix_a_case &c = GetParam();
    const std::vector<uint8_t> key = from_hex(c.key);
    fill_context(sentinel);
    ASSERT_EQ(set_cipher_key(key.data(), c.bits), 1);
    const size_t encrypt_written = c.encrypt_written;
    const size_t decrypt_written = 4 * static_cast<size_t>(c.rounds) + 4;
    for (size_t i = 0; i < 64; ++i) {
        if (i < encrypt_written)
            EXPECT_NE(module_key.encrypt_keys[i], sentinel) << "encrypt word " << i;
        else
            EXPECT_EQ(module_key.encrypt_keys[i], 0u) << "encrypt word " << i;
        if (i < decrypt_written)
            EXPECT_NE(module_key.decrypt_keys[i], sentinel) << "decrypt word " << i;
        else
            EXPECT_EQ(module_key.decrypt_keys[i], 0u) << "decrypt word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fips197AppendixA, KeySchedule, testing::ValuesIn(appendix_a),
                         [](const auto &info) { return std::to_string(info.param.bits); });

// A shorter key over a longer one must not leave the longer schedule's last
// words behind (a few of them give the old key back). Every sequence of
// three loads of the three sizes, each with its own key, from a context full
// of a sentinel: after each load the words it writes are its own schedule
// and every word past them is zero.
TEST(KeyScheduleTail, NoWordOfAnEarlierKeyOutlivesALoad)
{
    uint8_t seed = 0;
    for (const appendix_a_case &first : appendix_a)
        for (const appendix_a_case &second : appendix_a)
            for (const appendix_a_case &third : appendix_a) {
                fill_context(sentinel);
                for (const appendix_a_case *now : {&first, &second, &third}) {
                    SCOPED_TRACE("loads " + std::to_string(first.bits) + ", " +
                                 std::to_string(second.bits) + ", " + std::to_string(third.bits) +
                                 "; now " + std::to_string(now->bits));
                    std::vector<uint8_t> key(static_cast<size_t>(now->bits) / 8);
                    for (uint8_t &b : key)
                        b = static_cast<uint8_t>(++seed * 151 + 7);
                    ASSERT_EQ(set_cipher_key(key.data(), now->bits), 1);

                    const std::vector<uint32_t> schedule = ref::expand_key(key, now->encrypt_written);
                    const size_t decrypt_written = 4 * static_cast<size_t>(now->rounds) + 4;
                    for (size_t i = 0; i < now->encrypt_written; ++i)
                        ASSERT_EQ(encrypt_word(i), schedule[i]) << "encrypt word " << i;
                    for (size_t i = now->encrypt_written; i < 64; ++i)
                        EXPECT_EQ(module_key.encrypt_keys[i], 0u) << "encrypt word " << i;
                    for (size_t i = decrypt_written; i < 64; ++i)
                        EXPECT_EQ(module_key.decrypt_keys[i], 0u) << "decrypt word " << i;
                }
            }
    EXPECT_EQ(set_cipher_key(nullptr, 0), 0);
    EXPECT_TRUE(context_is_wiped());
}

// Every length but 128, 192 and 256 wipes a loaded key: 0 returns 0, any
// other -1; the whole 32-bit value counts (128 + 2^16 has the low half of
// 128). The null key address shows the key bytes are never read.
TEST(KeyWipe, EveryOtherLengthWipes)
{
    const std::vector<uint8_t> key = from_hex(appendix_a[2].key);
    struct row {
        int32_t bits;
        int8_t result;
    };
    const row rows[] = {{0, 0},     {64, -1},   {127, -1},  {129, -1},        {160, -1},
                        {224, -1},  {384, -1},  {512, -1},  {-1, -1},         {-128, -1},
                        {-256, -1}, {1, -1},    {INT32_MAX, -1}, {INT32_MIN, -1},
                        {128 + 65536, -1},      {256 - 65536, -1}};
    for (const row &c : rows) {
        ASSERT_EQ(set_cipher_key(key.data(), 256), 1);
        EXPECT_EQ(set_cipher_key(nullptr, c.bits), c.result) << c.bits;
        EXPECT_TRUE(context_is_wiped()) << c.bits;
        EXPECT_EQ(key_length_bits(), 0) << c.bits;
    }
}

TEST(KeyLengthBits, OnlyTenTwelveAndFourteenRoundsCountAsAKey)
{
    for (int rounds = INT8_MIN; rounds <= INT8_MAX; ++rounds) {
        module_key.rounds = static_cast<int8_t>(rounds);
        const int16_t expected = rounds == 10 ? 128 : rounds == 12 ? 192 : rounds == 14 ? 256 : 0;
        EXPECT_EQ(key_length_bits(), expected) << "rounds " << rounds;
    }
    set_cipher_key(nullptr, 0);
}

} // namespace
