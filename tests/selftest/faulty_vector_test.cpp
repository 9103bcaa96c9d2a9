// Known-answer tests on faulty vectors (and one injected decryption fault):
// each fault gives its exact report and result, and stops the test before
// the cipher operations that follow.
#include "selftest/selftest.h"

#include "cipher/cipher.h"
#include "cipher_calls.h"
#include "faulty_vectors.h"
#include "support/child.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string init_lines = "Initializing...\nInitialization done!\n";

// FIPS-197 Appendix C.1's key, loaded before each AES case so that the case
// shows whether the test touched the key context.
const uint8_t key_128[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

struct fault_case {
    const char *name;
    vector_fault fault;
    bool digest;                // test_digest_vector, else test_cipher_vector
    uint8_t decrypt_fault;      // XORed into the last byte that decryption gives
    int result;
    std::string report;
    // AES cases only: the calls the test made, and the key left loaded.
    int set_key_calls;
    int32_t key_bits;           // -1: set_cipher_key not called
    int encrypt_calls;
    int decrypt_calls;
    int16_t key_bits_after;
};

const fault_case fault_cases[] = {
    {"correct_cipher_vector_runs_both_directions", vector_fault::none, false, 0, 1, "",
     1, 256, 1, 1, 256},
    {"plaintext_of_15_bytes", vector_fault::short_plaintext, false, 0, 0,
     "aes vector failed - invalid length\n\tPlaintext: 15\n\tCiphertext: 16\n",
     0, -1, 0, 0, 128},
    {"ciphertext_of_15_bytes", vector_fault::short_ciphertext, false, 0, 0,
     "aes vector failed - invalid length\n\tPlaintext: 16\n\tCiphertext: 15\n",
     0, -1, 0, 0, 128},
    {"both_lengths_32", vector_fault::long_blocks, false, 0, 0,
     "aes vector failed - invalid length\n\tPlaintext: 32\n\tCiphertext: 32\n",
     0, -1, 0, 0, 128},
    {"key_of_20_bytes", vector_fault::key_20_bytes, false, 0, 0,
     "aes vector failed - unable to set key\n\tSize: 20\n"
     "\tData: 000102030405060708090a0b0c0d0e0f10111213\n",
     1, 160, 0, 0, 0},
    {"empty_key", vector_fault::empty_key, false, 0, 0,
     "aes vector failed - unable to set key\n\tSize: 0\n\tData: \n",
     1, 0, 0, 0, 0},
    {"wrong_expected_ciphertext", vector_fault::wrong_ciphertext, false, 0, 0,
     "aes vector failed - incorrect ciphertext\n"
     "\tResult: f29000b62a499fd0a9f39a6add2e7780\n"
     "\tExpected: f29000b62a499fd0a9f39a6add2e7781\n",
     1, 256, 1, 0, 256},
    {"decryption_fault_in_last_byte", vector_fault::none, false, 0x01, 0,
     "aes vector failed - incorrect plaintext\n"
     "\tResult: 00000000000000000000000000000001\n"
     "\tExpected: 00000000000000000000000000000000\n",
     1, 256, 1, 1, 256},
    {"correct_digest_vector", vector_fault::none, true, 0, 1, "", 0, 0, 0, 0, 0},
    {"wrong_expected_digest", vector_fault::wrong_digest, true, 0, 0,
     "sha512 vector failed\n"
     "\tMd: 9c9806303ae66be9f4eae7c4a792da8678bf8c5b409c8df4a3dcc20bab636271"
     "a9664b19d8d9d782bc1ad590a9d62680e695bfd569c2ca40d91badab38fdc4d7\n"
     "\tKa: 9c9806303ae66be9f4eae7c4a792da8678bf8c5b409c8df4a3dcc20bab636271"
     "a9664b19d8d9d782bc1ad590a9d62680e695bfd569c2ca40d91badab38fdc4d6\n",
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
    EXPECT_EQ(r.out, (c.digest ? "" : init_lines) + c.report);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(KnownAnswer, FaultyVector, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
