// SPDX-License-Identifier: Apache-2.0
// encrypt_block and decrypt_block: FIPS-197 Appendix C, the NIST CAVP ECB
// known-answer files, agreement with the plain model, in-place work at any
// alignment, and which round keys each key size reads.
#include "cipher/inner.h"

#include "support/cavp.h"
#include "hex.h"
#include "support/reference_aes.h"
#include "support/seed.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>

namespace {

using block = std::array<uint8_t, 16>;

block to_block(const std::vector<uint8_t> &bytes)
{
    block b{};
    std::memcpy(b.data(), bytes.data(), b.size());
    return b;
}

block encrypted(block b)
{
    encrypt_block(b.data());
    return b;
}

block decrypted(block b)
{
    decrypt_block(b.data());
    return b;
}

std::string hex(const block &b)
{
    return to_hex(b.data(), b.size());
}

class Block : public testing::Test {
protected:
    void TearDown() override { set_cipher_key(nullptr, 0); }
};

struct appendix_c_case {
    const char *name;
    const char *key;
    const char *ciphertext;
};

// FIPS-197 Appendix C.1, C.2, C.3; plaintext 00112233445566778899aabbccddeeff.
const appendix_c_case appendix_c[] = {
    {"C.1", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2", "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};
const char appendix_c_plaintext[] = "00112233445566778899aabbccddeeff";

TEST_F(Block, Fips197AppendixCBothDirections)
{
    const block plain = to_block(from_hex(appendix_c_plaintext));
    for (const appendix_c_case &c : appendix_c) {
        const std::vector<uint8_t> key = from_hex(c.key);
        ASSERT_EQ(set_cipher_key(key.data(), static_cast<int32_t>(8 * key.size())), 1) << c.name;
        EXPECT_EQ(hex(encrypted(plain)), c.ciphertext) << c.name;
        EXPECT_EQ(hex(decrypted(to_block(from_hex(c.ciphertext)))), appendix_c_plaintext) << c.name;
    }
}

// NIST CAVP AESAVS ECB response files (GFSbox, KeySbox, VarKey, VarTxt,
// MMT), both sections: ENCRYPT maps PLAINTEXT to CIPHERTEXT, DECRYPT the
// other way. MMT records hold several blocks, each enciphered on its own.
class CavpEcb : public testing::TestWithParam<std::string> {
protected:
    void TearDown() override { set_cipher_key(nullptr, 0); }
};

TEST_P(CavpEcb, EveryRecord)
{
    const std::string path = cavp_dir() + "/ciphers/AES/ECB/" + GetParam() + ".rsp";
    const std::vector<cavp_record> records = read_cavp(path);
    ASSERT_GT(records.size(), 5u) << path;
    size_t encrypts = 0;
    size_t decrypts = 0;
    for (const cavp_record &r : records) {
        const std::vector<uint8_t> key = from_hex(r.at("KEY"));
        const std::vector<uint8_t> plain = from_hex(r.at("PLAINTEXT"));
        const std::vector<uint8_t> cipher = from_hex(r.at("CIPHERTEXT"));
        ASSERT_EQ(plain.size(), cipher.size()) << r.where();
        ASSERT_EQ(plain.size() % 16, 0u) << r.where();
        ASSERT_EQ(set_cipher_key(key.data(), static_cast<int32_t>(8 * key.size())), 1) << r.where();
        const bool encrypt = r.section == "ENCRYPT";
        ASSERT_TRUE(encrypt || r.section == "DECRYPT") << r.where();
        std::vector<uint8_t> data = encrypt ? plain : cipher;
        for (size_t off = 0; off < data.size(); off += 16)
            (encrypt ? encrypt_block : decrypt_block)(data.data() + off);
        EXPECT_EQ(to_hex(data), to_hex(encrypt ? cipher : plain)) << r.where();
        ++(encrypt ? encrypts : decrypts);
    }
    EXPECT_GT(encrypts, 0u) << path;
    EXPECT_GT(decrypts, 0u) << path;
}

std::vector<std::string> cavp_ecb_files()
{
    std::vector<std::string> names;
    for (const char *kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
        for (const char *bits : {"128", "192", "256"})
            names.push_back(std::string("ECB") + kind + bits);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Nist, CavpEcb, testing::ValuesIn(cavp_ecb_files()),
                         [](const auto &info) { return info.param; });

// Random keys and blocks: agreement with the plain model and both round
// trips. Set AESMODULE_TEST_SEED to repeat a run.
TEST_F(Block, RandomKeysAgreeWithModelAndRoundTrip)
{
    const uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);
    auto random_bytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto &b : v)
            b = static_cast<uint8_t>(rng());
        return v;
    };
    for (int bits : {128, 192, 256}) {
        for (int trial = 0; trial < 40; ++trial) {
            const std::vector<uint8_t> key = random_bytes(static_cast<size_t>(bits / 8));
            const block b = to_block(random_bytes(16));
            ASSERT_EQ(set_cipher_key(key.data(), bits), 1);
            const block c = encrypted(b);
            ASSERT_EQ(hex(c), hex(ref::encrypt(b, key))) << "key " << to_hex(key) << " block " << hex(b);
            ASSERT_EQ(hex(decrypted(c)), hex(b)) << "key " << to_hex(key);
            ASSERT_EQ(hex(encrypted(decrypted(b))), hex(b)) << "key " << to_hex(key);
        }
    }
}

// In place at every offset within a larger buffer: the 16 bytes change as at
// an aligned address, and the bytes either side do not.
TEST_F(Block, InPlaceAtAnyAlignmentTouchesOnlyTheBlock)
{
    const std::vector<uint8_t> key = from_hex(appendix_c[2].key);
    ASSERT_EQ(set_cipher_key(key.data(), 256), 1);
    const block plain = to_block(from_hex(appendix_c_plaintext));
    for (size_t offset = 0; offset < 16; ++offset) {
        for (auto transform : {encrypt_block, decrypt_block}) {
            alignas(16) uint8_t buffer[48];
            std::memset(buffer, 0xEE, sizeof buffer);
            std::memcpy(buffer + 16 + offset, plain.data(), 16);
            block expected = plain;
            transform(expected.data());
            transform(buffer + 16 + offset);
            EXPECT_EQ(std::memcmp(buffer + 16 + offset, expected.data(), 16), 0) << "offset " << offset;
            for (size_t i = 0; i < sizeof buffer; ++i) {
                if (i < 16 + offset || i >= 32 + offset) {
                    EXPECT_EQ(buffer[i], 0xEE) << "offset " << offset << ", byte " << i;
                }
            }
        }
    }
}

// Round keys past those of the loaded key size are never read: garbage put
// there leaves the Appendix C answers unchanged. A 128-bit key runs neither
// extra pair of rounds, a 192-bit key one.
TEST_F(Block, ReadsOnlyTheRoundKeysOfItsKeySize)
{
    const block plain = to_block(from_hex(appendix_c_plaintext));
    for (const appendix_c_case &c : appendix_c) {
        const std::vector<uint8_t> key = from_hex(c.key);
        ASSERT_EQ(set_cipher_key(key.data(), static_cast<int32_t>(8 * key.size())), 1);
        const size_t used = 4 * static_cast<size_t>(module_key.rounds) + 4;
        for (size_t i = used; i < 64; ++i) {
            module_key.encrypt_keys[i] = 0xDEADBEEF;
            module_key.decrypt_keys[i] = 0xDEADBEEF;
        }
        EXPECT_EQ(hex(encrypted(plain)), c.ciphertext) << c.name;
        EXPECT_EQ(hex(decrypted(to_block(from_hex(c.ciphertext)))), appendix_c_plaintext) << c.name;
    }
}

// A wiped context (rounds 0) takes the ten-round path with all-zero round
// keys and reads no word past 43.
TEST_F(Block, WipedContextRunsTenRoundsUnderZeroRoundKeys)
{
    ASSERT_EQ(set_cipher_key(nullptr, 0), 0);
    for (size_t i = 44; i < 64; ++i) {
        module_key.encrypt_keys[i] = 0xDEADBEEF;
        module_key.decrypt_keys[i] = 0xDEADBEEF;
    }
    const std::vector<uint32_t> zero_keys(44, 0);
    const block plain = to_block(from_hex(appendix_c_plaintext));
    EXPECT_EQ(hex(encrypted(plain)), hex(ref::encrypt(plain, zero_keys, 10)));
    EXPECT_EQ(hex(decrypted(plain)), hex(ref::decrypt(plain, zero_keys, 10)));
}

} // namespace
