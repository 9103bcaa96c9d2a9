// SPDX-License-Identifier: Apache-2.0
// The known-answer tests with the module's real vectors: the vectors are
// true, the tests pass silently, and faults injected into the real tables
// and into each round key of the block functions chosen are reported. The
// binary runs on the code chosen as at load, and once more on the tables
// (tests/CMakeLists.txt).
#include "selftest/selftest.h"

#include "cipher/inner.h"
#include "support/cavp.h"
#include "support/child.h"
#include "hex.h"
#include "support/reference_aes.h"
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

// The binary links set_cipher_key wrapped: where a test sets broken_key,
// the load it wraps flips one bit of the schedule it has just written.
namespace {
struct key_fault {
    bool decryption;
    size_t byte;  // of the schedule, from its first word
};
const key_fault *broken_key = nullptr;
} // namespace

extern "C" int8_t __real__Z14set_cipher_keyPKhi(const uint8_t *key, int32_t bits);
extern "C" int8_t __wrap__Z14set_cipher_keyPKhi(const uint8_t *key, int32_t bits)
{
    const int8_t result = __real__Z14set_cipher_keyPKhi(key, bits);
    if (broken_key != nullptr && result == 1) {
        uint32_t *schedule = broken_key->decryption ? module_key.decrypt_keys : module_key.encrypt_keys;
        reinterpret_cast<uint8_t *>(schedule)[broken_key->byte] ^= 0x10;
    }
    return result;
}

namespace {

const std::string init_lines = "Initializing...\nInitialization done!\n";

// The pieces have the lengths the tests are built around, and the AES answer
// is the plain reference model's encryption of the zero block under the key,
// so that the vector and the module's AES cannot be wrong together. (The
// SHA-512 answer is checked by the module's SHA-512, which its CAVP tests
// prove.)
TEST(KnownAnswerVectors, HaveTheirLengthsAndTheCipherAnswerIsTrue)
{
    const digest_vector_pieces d = fetch_digest_vector();
    EXPECT_EQ(d.message_len, 73u);
    EXPECT_EQ(d.digest_len, 64u);

    const cipher_vector_pieces c = fetch_cipher_vector();
    ASSERT_EQ(c.plaintext_len, 16);
    ASSERT_EQ(c.ciphertext_len, 16);
    ASSERT_EQ(c.key_len, 32u);
    std::array<uint8_t, 16> plain{};
    std::memcpy(plain.data(), c.plaintext, plain.size());
    EXPECT_EQ(to_hex(plain.data(), plain.size()), std::string(32, '0'));
    const std::vector<uint8_t> key(c.key, c.key + c.key_len);
    const std::array<uint8_t, 16> expected = ref::encrypt(plain, key);
    EXPECT_EQ(to_hex(c.ciphertext, 16), to_hex(expected.data(), expected.size()));
}

// The second SHA-512 answer is NIST's own: the record Len = 2608 of SHAVS
// SHA512LongMsg.rsp, read from Debian's python3-cryptography-vectors, byte
// for byte. It is long enough that one update hands the compression a run
// of two whole blocks.
TEST(KnownAnswerVectors, LongDigestVectorIsShavsLongMsg2608)
{
    const digest_vector_pieces v = fetch_long_digest_vector();
    ASSERT_EQ(v.message_len, 2608u / 8);
    ASSERT_EQ(v.digest_len, 64u);
    EXPECT_GE(v.message_len, 2 * 128u);
    const std::vector<cavp_record> records = read_cavp(cavp_dir() + "/hashes/SHA2/SHA512LongMsg.rsp");
    const cavp_record *record = nullptr;
    for (const cavp_record &r : records)
        if (r.fields.count("Len") != 0 && r.fields.at("Len") == "2608")
            record = &r;
    ASSERT_NE(record, nullptr) << "SHA512LongMsg.rsp has no record of Len = 2608";
    EXPECT_EQ(to_hex(v.message, v.message_len), record->at("Msg").substr(0, 2 * v.message_len))
        << record->where();
    EXPECT_EQ(record->at("Msg").size(), 2u * v.message_len) << record->where();
    EXPECT_EQ(to_hex(v.digest, v.digest_len), record->at("MD")) << record->where();
}

TEST(KnownAnswer, DigestVectorPassesSilently)
{
    const child_result r = run_in_child([] { EXPECT_EQ(test_digest_vector(), 1); });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// Passing leaves the test key loaded for the caller to wipe.
TEST(KnownAnswer, CipherVectorPassesSilentlyAndLeavesTheKeyLoaded)
{
    const child_result r = run_in_child([] {
        prepare_cipher();
        EXPECT_EQ(test_cipher_vector(), 1);

        const uint8_t *key = fetch_cipher_vector().key;
        EXPECT_EQ(key_length_bits(), 256);
        EXPECT_EQ(module_key.rounds, 14);
        for (int i = 0; i < 8; ++i) {
            uint32_t word = uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 |
                            uint32_t(key[4 * i + 2]) << 8 | uint32_t(key[4 * i + 3]);
            // The CPU's instructions take the words' bytes in FIPS-197 order.
            if (aes_in_hardware())
                std::memcpy(&word, key + 4 * i, 4);
            EXPECT_EQ(module_key.encrypt_keys[i], word) << "key word " << i;
        }
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, init_lines);
    EXPECT_EQ(r.err, "");
}

// Flipping the low bit of every inverse S-box entry after the tables are
// built breaks only the table code's decryption final round (the key
// schedule and encryption never read reverse_sbox), and flips the low bit
// of every byte that decryption outputs: the zero plaintext comes back as
// 01 bytes. The test key stays loaded after the failure. The CPU's AES
// instructions read no table: there the test passes all the same.
TEST(KnownAnswer, DecryptionFaultGivesTheIncorrectPlaintextReport)
{
    const bool hardware = aes_in_hardware();
    const child_result r = run_in_child([hardware] {
        prepare_cipher();
        for (uint32_t &entry : reverse_sbox)
            entry ^= 0x01;
        EXPECT_EQ(test_cipher_vector(), hardware ? 1 : 0);
        EXPECT_EQ(key_length_bits(), 256);
    });
    EXPECT_CHILD_PASSED(r);
    if (hardware) {
        EXPECT_EQ(r.out, init_lines);
    } else {
        EXPECT_EQ(r.out, init_lines +
                             "aes vector failed - incorrect plaintext\n"
                             "\tResult: 01010101010101010101010101010101\n"
                             "\tExpected: 00000000000000000000000000000000\n");
    }
    EXPECT_EQ(r.err, "");
}

// One bit of one round key broken after the test key's load, for every
// round key of both schedules (15 of each for AES-256): the block
// functions chosen read every one of them, so the test fails with the
// report of the direction broken. Shows that the test checks the code that
// runs, whichever was chosen.
TEST(KnownAnswer, EveryBrokenRoundKeyOfTheCodeChosenFails)
{
    for (const bool decryption : {false, true}) {
        for (size_t round = 0; round <= 14; ++round) {
            // A different byte of each round key.
            const key_fault fault{decryption, 16 * round + round % 16};
            const child_result r = run_in_child([&fault] {
                prepare_cipher();
                broken_key = &fault;
                EXPECT_EQ(test_cipher_vector(), 0);
                broken_key = nullptr;
            });
            const std::string where =
                std::string(decryption ? "decryption" : "encryption") + " round key " + std::to_string(round);
            EXPECT_CHILD_PASSED(r) << where;
            const std::string headline = decryption ? "aes vector failed - incorrect plaintext\n"
                                                    : "aes vector failed - incorrect ciphertext\n";
            EXPECT_EQ(r.out.substr(0, init_lines.size() + headline.size()), init_lines + headline) << where;
        }
    }
}

} // namespace
