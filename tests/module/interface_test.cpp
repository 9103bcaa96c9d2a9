// SPDX-License-Identifier: Apache-2.0
// The four exported functions in every module state: gating, results, and
// what they leave untouched.
#include "aesmodule.h"

#include "cipher/inner.h"
#include "locked_calls.h"
#include "module/module.h"
#include "support/child.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using block = std::array<uint8_t, 16>;

// FIPS-197 Appendix C.1 and C.3.
const std::vector<uint8_t> key128 = from_hex("000102030405060708090a0b0c0d0e0f");
const std::vector<uint8_t> key192 = from_hex("000102030405060708090a0b0c0d0e0f1011121314151617");
const std::vector<uint8_t> key256 =
    from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const char plaintext[] = "00112233445566778899aabbccddeeff";
const char ciphertext128[] = "69c4e0d86a7b0430d8cdb78070b4c55a";

block plain_block()
{
    block b{};
    const std::vector<uint8_t> p = from_hex(plaintext);
    std::memcpy(b.data(), p.data(), 16);
    return b;
}

// Builds the tables quietly, then records the given self-test outcome.
void enter_state(int32_t state)
{
    testing::internal::CaptureStdout();
    prepare_cipher();
    testing::internal::GetCapturedStdout();
    set_module_state(state);
}

TEST(ExportedFunctions, RefuseAndChangeNothingUnlessOperational)
{
    struct row {
        int32_t state;
        int32_t status;
    };
    for (const row c : {row{STATE_UNTESTED, -2}, row{STATE_DIGEST_FAILED, -1},
                        row{STATE_CIPHER_FAILED, -1}}) {
        const child_result r = run_in_child([&] {
            enter_state(STATE_UNTESTED);
            // A key in the context shows that refusals leave it alone.
            ASSERT_EQ(set_cipher_key(key256.data(), 256), 1);
            set_module_state(c.state);
            cipher_key before;
            std::memcpy(&before, &module_key, sizeof before);

            EXPECT_EQ(fips_getstatus(), c.status);
            EXPECT_EQ(fips_setkey(key128.data(), 128), -1);
            EXPECT_EQ(fips_setkey(nullptr, 0), -1);
            EXPECT_EQ(fips_setkey(nullptr, 64), -1);
            block b = plain_block();
            EXPECT_EQ(fips_encrypt(b.data(), 16), -1);
            EXPECT_EQ(fips_decrypt(b.data(), 16), -1);
            EXPECT_EQ(b, plain_block());
            EXPECT_EQ(std::memcmp(&before, &module_key, sizeof before), 0) << "key context changed";
            EXPECT_EQ(fips_getstatus(), c.status);
        });
        EXPECT_CHILD_PASSED(r) << "state " << c.state;
    }
}

TEST(ExportedFunctions, OperationalWithoutKeyRefusesBlocksAndAcceptsAKey)
{
    const child_result r = run_in_child([] {
        enter_state(STATE_OPERATIONAL);
        EXPECT_EQ(fips_getstatus(), 0);
        block b = plain_block();
        EXPECT_EQ(fips_encrypt(b.data(), 16), -1);
        EXPECT_EQ(fips_decrypt(b.data(), 16), -1);
        EXPECT_EQ(b, plain_block());
        EXPECT_EQ(fips_setkey(key128.data(), 128), 1);
        EXPECT_EQ(fips_getstatus(), 1);
        EXPECT_EQ(fips_encrypt(b.data(), 16), 1);
        EXPECT_EQ(to_hex(b.data(), 16), ciphertext128);
        EXPECT_EQ(fips_decrypt(b.data(), 16), 1);
        EXPECT_EQ(b, plain_block());
    });
    EXPECT_CHILD_PASSED(r);
}

// The block size is 16: that length alone is transformed, every other one
// is refused with the block untouched.
TEST(ExportedFunctions, OnlyABlockLengthOfSixteenIsTransformed)
{
    const child_result r = run_in_child([] {
        enter_state(STATE_OPERATIONAL);
        ASSERT_EQ(fips_setkey(key128.data(), 128), 1);
        for (int32_t len : {16, 15, 17, 0, -16, 32, 1, INT32_MIN, INT32_MAX}) {
            const int32_t result = len == 16 ? 1 : -1;
            block b = plain_block();
            EXPECT_EQ(fips_encrypt(b.data(), len), result) << len;
            EXPECT_EQ(to_hex(b.data(), 16), len == 16 ? ciphertext128 : plaintext) << len;
            EXPECT_EQ(fips_decrypt(b.data(), len), result) << len;
            EXPECT_EQ(b, plain_block()) << len;
        }
        EXPECT_EQ(fips_getstatus(), 1);
    });
    EXPECT_CHILD_PASSED(r);
}

TEST(ExportedFunctions, KeyLengths)
{
    struct row {
        const uint8_t *key;
        int32_t bits;
        int32_t result;
        int32_t status;
    };
    const row rows[] = {
        {key128.data(), 128, 1, 1},  {key192.data(), 192, 1, 1},   {key256.data(), 256, 1, 1},
        {nullptr, 0, 0, 0},          {key256.data(), 0, 0, 0},     {key256.data(), 64, -1, 0},
        {key256.data(), 129, -1, 0}, {key256.data(), -128, -1, 0}, {key256.data(), 160, -1, 0},
        {key256.data(), 512, -1, 0}, {key256.data(), 128 + 65536, -1, 0},
        {nullptr, INT32_MIN, -1, 0},
    };
    for (bool key_before : {false, true}) {
        for (const row &c : rows) {
            const child_result r = run_in_child([&] {
                enter_state(STATE_OPERATIONAL);
                if (key_before) {
                    ASSERT_EQ(fips_setkey(key256.data(), 256), 1);
                }
                EXPECT_EQ(fips_setkey(c.key, c.bits), c.result);
                EXPECT_EQ(fips_getstatus(), c.status);
                block b = plain_block();
                EXPECT_EQ(fips_encrypt(b.data(), 16), c.status == 1 ? 1 : -1);
                if (c.status == 0) {
                    EXPECT_EQ(b, plain_block());
                }
            });
            EXPECT_CHILD_PASSED(r) << "bits " << c.bits << ", key loaded before: " << key_before;
        }
    }
}

// A null key address with a real key length, or a null block, is refused
// rather than dereferenced; a null key also leaves no key loaded.
TEST(ExportedFunctions, NullAddressesAreRefused)
{
    const child_result r = run_in_child([] {
        enter_state(STATE_OPERATIONAL);
        for (int32_t bits : {128, 192, 256}) {
            ASSERT_EQ(fips_setkey(key256.data(), 256), 1);
            EXPECT_EQ(fips_setkey(nullptr, bits), -1) << bits;
            EXPECT_EQ(fips_getstatus(), 0) << bits;
            EXPECT_EQ(module_key.rounds, 0);
        }
        ASSERT_EQ(fips_setkey(key256.data(), 256), 1);
        EXPECT_EQ(fips_encrypt(nullptr, 16), -1);
        EXPECT_EQ(fips_decrypt(nullptr, 16), -1);
        EXPECT_EQ(fips_getstatus(), 1);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.signal, 0);
}

// Every way of wiping clears the whole key context, the words that no load
// writes included: before each, every word holds a pattern and the round
// count says a 256-bit key is loaded. A load wipes first as well: a 128-bit
// key leaves every word past its 44 zero.
TEST(ExportedFunctions, EveryWipeClearsTheWholeKeyContext)
{
    struct row {
        const char *name;
        const uint8_t *key;
        int32_t bits;
        int32_t result;
        int8_t rounds;       // afterwards
        size_t words_used;   // afterwards, in each array; every later word is 0
    };
    const row rows[] = {
        {"length 0", nullptr, 0, 0, 0, 0},
        {"unsupported length", key256.data(), 64, -1, 0, 0},
        {"null key with a real length", nullptr, 128, -1, 0, 0},
        {"load of a 128-bit key", key128.data(), 128, 1, 10, 44},
    };
    for (const row &c : rows) {
        const child_result r = run_in_child([&] {
            enter_state(STATE_OPERATIONAL);
            for (size_t i = 0; i < 64; ++i) {
                module_key.encrypt_keys[i] = 0xA5A5A5A5;
                module_key.decrypt_keys[i] = 0x5A5A5A5A;
            }
            module_key.rounds = 14;
            ASSERT_EQ(fips_getstatus(), 1);

            EXPECT_EQ(fips_setkey(c.key, c.bits), c.result);
            EXPECT_EQ(module_key.rounds, c.rounds);
            for (size_t i = c.words_used; i < 64; ++i) {
                EXPECT_EQ(module_key.encrypt_keys[i], 0u) << "encrypt word " << i;
                EXPECT_EQ(module_key.decrypt_keys[i], 0u) << "decrypt word " << i;
            }
        });
        EXPECT_CHILD_PASSED(r) << c.name;
    }
}

// The cipher work behind the exported functions runs with module_lock held.
// Each path that reaches the key context is taken once: a key of each
// length, a null key with a real length, an unsupported length, a wipe, and
// a block each way.
TEST(ExportedFunctions, CipherWorkRunsWithTheLockHeld)
{
    const child_result r = run_in_child([] {
        enter_state(STATE_OPERATIONAL);
        locked_calls = locked_call_log{};
        EXPECT_EQ(fips_setkey(key128.data(), 128), 1);
        EXPECT_EQ(fips_setkey(key192.data(), 192), 1);
        EXPECT_EQ(fips_setkey(nullptr, 128), -1);
        EXPECT_EQ(fips_setkey(key256.data(), 64), -1);
        EXPECT_EQ(fips_setkey(nullptr, 0), 0);
        EXPECT_EQ(fips_setkey(key256.data(), 256), 1);
        block b = plain_block();
        EXPECT_EQ(fips_encrypt(b.data(), 16), 1);
        EXPECT_EQ(fips_decrypt(b.data(), 16), 1);
        EXPECT_GE(locked_calls.set_key_calls, 6);
        EXPECT_EQ(locked_calls.encrypt_calls, 1);
        EXPECT_EQ(locked_calls.decrypt_calls, 1);
        EXPECT_EQ(locked_calls.calls_without_lock, 0);
    });
    EXPECT_CHILD_PASSED(r);
}

// The status test and the transform are one holding of the lock: while one
// thread keeps replacing the key, every block another thread encrypts comes
// out under one whole key or the other, never a mixture.
TEST(ExportedFunctions, KeyChangesNeverTearABlock)
{
    const child_result r = run_in_child([] {
        enter_state(STATE_OPERATIONAL);
        ASSERT_EQ(fips_setkey(key128.data(), 128), 1);
        block under128 = plain_block();
        ASSERT_EQ(fips_encrypt(under128.data(), 16), 1);
        ASSERT_EQ(fips_setkey(key256.data(), 256), 1);
        block under256 = plain_block();
        ASSERT_EQ(fips_encrypt(under256.data(), 16), 1);

        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::atomic<int> refused{0};
        std::thread switcher([&] {
            for (int i = 0; i < 4000; ++i) {
                if (fips_setkey(i % 2 ? key128.data() : key256.data(), i % 2 ? 128 : 256) != 1)
                    refused++;
            }
            done = true;
        });
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&] {
                for (int i = 0; i < 4000 || !done; ++i) {
                    block b = plain_block();
                    if (fips_encrypt(b.data(), 16) != 1)
                        refused++;
                    else if (b != under128 && b != under256)
                        torn++;
                    if (i > 200000)
                        break;
                }
            });
        }
        switcher.join();
        for (auto &w : workers)
            w.join();
        EXPECT_EQ(torn.load(), 0);
        EXPECT_EQ(refused.load(), 0);
    });
    EXPECT_CHILD_PASSED(r);
}

} // namespace
