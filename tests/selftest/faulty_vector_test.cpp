// SPDX-License-Identifier: Apache-2.0
// Known-answer tests on faulty vectors (and one injected decryption fault):
// each fault gives its exact report and result, and stops the test before
// the cipher operations that follow.
#include "selftest/selftest.h"

#include "cipher/cipher.h"
#include "digest/digest.h"
#include "module/module.h"
#include "cipher_calls.h"
#include "faulty_vectors.h"
#include "support/child.h"
#include "hex.h"
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string init_lines = "Initializing...\nInitialization done!\n";

// FIPS-197 Appendix C.1's key, loaded before each AES case so that the case
// shows whether the test touched the key context.
const uint8_t key_128[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// The module's own vectors, as the reports show them: read with no fault
// selected, so the wrap hands them out unchanged.
struct real_vectors {
    digest_vector_pieces digest = fetch_digest_vector();
    digest_vector_pieces long_digest = fetch_long_digest_vector();
    cipher_vector_pieces cipher = fetch_cipher_vector();
};

std::string hex(const uint8_t *bytes, size_t len)
{
    return to_hex(bytes, len);
}

// The hex of len bytes with the low bit of the last one flipped.
std::string hex_last_flipped(const uint8_t *bytes, size_t len)
{
    std::vector<uint8_t> copy(bytes, bytes + len);
    copy.back() ^= 0x01;
    return to_hex(copy);
}

struct fault_case {
    const char *name;
    vector_fault fault;
    bool digest;                // test_digest_vector, else test_cipher_vector
    uint8_t decrypt_fault;      // XORed into the last byte that decryption gives
    int result;
    std::string (*report)(const real_vectors &);
    // AES cases only: the calls the test made, and the key left loaded.
    int set_key_calls;
    int32_t key_bits;           // -1: set_cipher_key not called
    int encrypt_calls;
    int decrypt_calls;
    int16_t key_bits_after;
};

const fault_case fault_cases[] = {
    {"correct_cipher_vector_runs_both_directions", vector_fault::none, false, 0, 1,
     [](const real_vectors &) { return std::string(); }, 1, 256, 1, 1, 256},
    {"plaintext_of_15_bytes", vector_fault::short_plaintext, false, 0, 0,
     [](const real_vectors &) {
         return std::string("aes vector failed - invalid length\n\tPlaintext: 15\n\tCiphertext: 16\n");
     },
     0, -1, 0, 0, 128},
    {"ciphertext_of_15_bytes", vector_fault::short_ciphertext, false, 0, 0,
     [](const real_vectors &) {
         return std::string("aes vector failed - invalid length\n\tPlaintext: 16\n\tCiphertext: 15\n");
     },
     0, -1, 0, 0, 128},
    {"both_lengths_32", vector_fault::long_blocks, false, 0, 0,
     [](const real_vectors &) {
         return std::string("aes vector failed - invalid length\n\tPlaintext: 32\n\tCiphertext: 32\n");
     },
     0, -1, 0, 0, 128},
    {"key_of_20_bytes", vector_fault::key_20_bytes, false, 0, 0,
     [](const real_vectors &v) {
         return "aes vector failed - unable to set key\n\tSize: 20\n\tData: " + hex(v.cipher.key, 20) +
                "\n";
     },
     1, 160, 0, 0, 0},
    {"empty_key", vector_fault::empty_key, false, 0, 0,
     [](const real_vectors &) {
         return std::string("aes vector failed - unable to set key\n\tSize: 0\n\tData: \n");
     },
     1, 0, 0, 0, 0},
    {"wrong_expected_ciphertext", vector_fault::wrong_ciphertext, false, 0, 0,
     [](const real_vectors &v) {
         return "aes vector failed - incorrect ciphertext\n\tResult: " + hex(v.cipher.ciphertext, 16) +
                "\n\tExpected: " + hex_last_flipped(v.cipher.ciphertext, 16) + "\n";
     },
     1, 256, 1, 0, 256},
    {"decryption_fault_in_last_byte", vector_fault::none, false, 0x01, 0,
     [](const real_vectors &v) {
         return "aes vector failed - incorrect plaintext\n\tResult: " +
                hex_last_flipped(v.cipher.plaintext, 16) + "\n\tExpected: " +
                hex(v.cipher.plaintext, 16) + "\n";
     },
     1, 256, 1, 1, 256},
    {"correct_digest_vector", vector_fault::none, true, 0, 1,
     [](const real_vectors &) { return std::string(); }, 0, 0, 0, 0, 0},
    {"wrong_expected_digest", vector_fault::wrong_digest, true, 0, 0,
     [](const real_vectors &v) {
         return "sha512 vector failed\n\tMd: " + hex(v.digest.digest, 64) + "\n\tKa: " +
                hex_last_flipped(v.digest.digest, 64) + "\n";
     },
     0, 0, 0, 0, 0},
    // The second answer fails alone: the same report, with its digests.
    {"wrong_expected_digest_of_the_long_message", vector_fault::wrong_long_digest, true, 0, 0,
     [](const real_vectors &v) {
         return "sha512 vector failed\n\tMd: " + hex(v.long_digest.digest, 64) + "\n\tKa: " +
                hex_last_flipped(v.long_digest.digest, 64) + "\n";
     },
     0, 0, 0, 0, 0},
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const fault_case &c, std::ostream *os)
{
    *os << c.name;
}

class FaultyVector : public testing::TestWithParam<fault_case> {};

TEST_P(FaultyVector, ReportsExactlyAndStopsThere)
{
    const fault_case &c = GetParam();
    const child_result r = run_in_child([&c] {
        selected_fault = c.fault;
        if (c.digest) {
            EXPECT_EQ(test_digest_vector(), c.result);
            return;
        }
        prepare_cipher();
        ASSERT_EQ(set_cipher_key(key_128, 128), 1);
        cipher_calls = cipher_call_log{};
        cipher_calls.decrypt_last_byte_xor = c.decrypt_fault;

        EXPECT_EQ(test_cipher_vector(), c.result);
        EXPECT_EQ(cipher_calls.set_key_calls, c.set_key_calls);
        EXPECT_EQ(cipher_calls.last_key_bits, c.key_bits);
        EXPECT_EQ(cipher_calls.encrypt_calls, c.encrypt_calls);
        EXPECT_EQ(cipher_calls.decrypt_calls, c.decrypt_calls);
        EXPECT_EQ(key_length_bits(), c.key_bits_after);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, (c.digest ? "" : init_lines) + c.report(real_vectors{}));
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(KnownAnswer, FaultyVector, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case> &info) {
                             return std::string(info.param.name);
                         });

// Which failure the self-test sequence records: each row prepares the
// cipher, runs the sequence on a fixture library file (with the lock held,
// as the load hook does) and reads the recorded state. A wrong SHA-512
// answer fails the first test, a signature that is missing the checksum (both
// digest failures), a wrong AES answer the last test.
TEST(SelfTestSequence, RecordsWhichTestFailed)
{
    char dir[] = "/tmp/aesmodule_sequence_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string library = std::string(dir) + "/lib.so";
    const std::string signature = library + ".sha512";
    const std::string content = "a library file";
    {
        std::ofstream(library, std::ios::binary) << content;
    }
    digest_state state;
    uint8_t digest[digest_size];
    digest_start(&state);
    digest_update(&state, reinterpret_cast<const uint8_t *>(content.data()),
                  static_cast<uint32_t>(content.size()));
    digest_finish(&state, digest);

    struct row {
        const char *name;
        bool signed_fixture;
        vector_fault fault;
        int32_t state;
    };
    const row rows[] = {
        {"SHA-512 known answer fails", true, vector_fault::wrong_digest, STATE_DIGEST_FAILED},
        {"second SHA-512 known answer fails", true, vector_fault::wrong_long_digest,
         STATE_DIGEST_FAILED},
        {"missing signature", false, vector_fault::none, STATE_DIGEST_FAILED},
        {"signed, AES known answer fails", true, vector_fault::wrong_ciphertext,
         STATE_CIPHER_FAILED},
        {"signed, all pass", true, vector_fault::none, STATE_OPERATIONAL},
    };
    for (const row &c : rows) {
        std::remove(signature.c_str());
        if (c.signed_fixture)
            std::ofstream(signature, std::ios::binary) << to_hex(digest, sizeof digest) << "\n";
        const child_result r = run_in_child([&] {
            selected_fault = c.fault;
            prepare_cipher();
            pthread_mutex_lock(&module_lock);
            run_self_tests(library.c_str());
            EXPECT_EQ(get_module_state(), c.state);
            pthread_mutex_unlock(&module_lock);
        });
        EXPECT_CHILD_PASSED(r) << c.name;
    }
    std::remove(signature.c_str());
    std::remove(library.c_str());
    rmdir(dir);
}

} // namespace
