// SPDX-License-Identifier: Apache-2.0
// The ARMv8 AES instruction rounds (cipher/aes_hw_armv8.cpp) on their own,
// under round keys built here from the plain model's key expansion, so that
// a fault is the rounds' and not the key schedule's: FIPS-197 Appendix C,
// random keys and blocks against the model, the round keys each key size
// reads, and in-place work at any alignment. Skipped on a CPU without the
// instructions (qemu's cortex-a15: the table path's runs).
#include "arch/capability.h"

#if AESMODULE_AES_HW_ARMV8

#include "arch/cpu_report.h"
#include "cipher/cipher.h"

#include "hex.h"
#include "support/reference_aes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

namespace {

using block = std::array<uint8_t, 16>;

// Through the module's own reader and test of the CPU report.
bool cpu_has_aes()
{
    return reports_armv8_aes(read_cpu_report());
}

void put_bytes(uint32_t *to, uint32_t w)
{
    const uint8_t b[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                          static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    std::memcpy(to, b, 4);
}

// Both schedules in byte order from the model's words: round key r of the
// cipher, and the equivalent inverse cipher's (FIPS-197 5.3.5) in order of
// use, InvMixColumns applied to all but its first and last. Every word past
// them holds filler, which no key size may read.
cipher_key hw_key(const std::vector<uint8_t> &key, uint32_t filler = 0)
{
    const std::vector<uint32_t> w = ref::expand_key(key);
    const int rounds = static_cast<int>(w.size() / 4) - 1;
    cipher_key ctx;
    for (auto &word : ctx.encrypt_keys)
        word = filler;
    for (auto &word : ctx.decrypt_keys)
        word = filler;
    ctx.rounds = static_cast<int8_t>(rounds);
    for (size_t i = 0; i < w.size(); ++i)
        put_bytes(&ctx.encrypt_keys[i], w[i]);
    for (int j = 0; j <= rounds; ++j) {
        for (int m = 0; m < 4; ++m) {
            const uint32_t e = w[static_cast<size_t>(4 * (rounds - j) + m)];
            put_bytes(&ctx.decrypt_keys[4 * j + m], j == 0 || j == rounds ? e : ref::inv_mix_column(e));
        }
    }
    return ctx;
}

block to_block(const std::vector<uint8_t> &bytes)
{
    block b{};
    std::memcpy(b.data(), bytes.data(), b.size());
    return b;
}

std::string hex(const block &b)
{
    return to_hex(b.data(), b.size());
}

class AesHwArmv8 : public testing::Test {
protected:
    void SetUp() override
    {
        if (!cpu_has_aes())
            GTEST_SKIP() << "the CPU reports no AES instructions";
    }
};

// FIPS-197 Appendix C.1-C.3, plaintext 00112233445566778899aabbccddeeff;
// filler past the round keys of each size.
TEST_F(AesHwArmv8, Fips197AppendixCAndOnlyTheRoundKeysOfItsSize)
{
    static const struct {
        const char *key;
        const char *ciphertext;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const char plaintext[] = "00112233445566778899aabbccddeeff";
    for (const auto &c : cases) {
        for (uint32_t filler : {0u, 0xDEADBEEFu}) {
            const cipher_key ctx = hw_key(from_hex(c.key), filler);
            block b = to_block(from_hex(plaintext));
            encrypt_with_hw(b.data(), ctx);
            EXPECT_EQ(hex(b), c.ciphertext) << c.key << ", filler " << filler;
            decrypt_with_hw(b.data(), ctx);
            EXPECT_EQ(hex(b), plaintext) << c.key << ", filler " << filler;
        }
    }
}

// Random keys of each size and random blocks, both directions, against the
// model. Set AESMODULE_TEST_SEED to repeat a run.
TEST_F(AesHwArmv8, RandomKeysAndBlocksAgreeWithModel)
{
    uint64_t seed = std::random_device{}();
    if (const char *s = std::getenv("AESMODULE_TEST_SEED"))
        seed = std::strtoull(s, nullptr, 0);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);
    for (size_t key_bytes : {16u, 24u, 32u}) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<uint8_t> key(key_bytes);
            block b;
            for (auto &x : key)
                x = static_cast<uint8_t>(rng());
            for (auto &x : b)
                x = static_cast<uint8_t>(rng());
            const cipher_key ctx = hw_key(key);
            block e = b;
            encrypt_with_hw(e.data(), ctx);
            ASSERT_EQ(hex(e), hex(ref::encrypt(b, key))) << "seed " << seed << ", key " << to_hex(key);
            block d = b;
            decrypt_with_hw(d.data(), ctx);
            ASSERT_EQ(hex(d), hex(ref::decrypt(b, key))) << "seed " << seed << ", key " << to_hex(key);
        }
    }
}

// In place at every offset of a buffer: the sixteen bytes change as at an
// aligned address, and the bytes either side do not.
TEST_F(AesHwArmv8, InPlaceAtAnyAlignmentTouchesOnlyTheBlock)
{
    const std::vector<uint8_t> key = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const cipher_key ctx = hw_key(key);
    const block plain = to_block(from_hex("6bc1bee22e409f96e93d7e117393172a"));
    for (size_t offset = 0; offset < 16; ++offset) {
        for (auto transform : {encrypt_with_hw, decrypt_with_hw}) {
            uint8_t buffer[48];
            std::memset(buffer, 0xEE, sizeof buffer);
            std::memcpy(buffer + 16 + offset, plain.data(), 16);
            block expected = plain;
            transform(expected.data(), ctx);
            transform(buffer + 16 + offset, ctx);
            EXPECT_EQ(std::memcmp(buffer + 16 + offset, expected.data(), 16), 0) << "offset " << offset;
            for (size_t i = 0; i < sizeof buffer; ++i) {
                if (i < 16 + offset || i >= 32 + offset) {
                    EXPECT_EQ(buffer[i], 0xEE) << "offset " << offset << ", byte " << i;
                }
            }
        }
    }
}

} // namespace

#endif
