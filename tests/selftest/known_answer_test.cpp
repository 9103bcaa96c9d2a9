// The known-answer tests with the module's real vectors: they pass silently,
// the vectors have the fixed layout, and a decryption fault injected into
// the real tables is reported.
#include "selftest/selftest.h"

#include "cipher/inner.h"
#include "support/child.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string init_lines = "Initializing...\nInitialization done!\n";

TEST(KnownAnswerVectors, AreOneBlockEachInTheFixedOrder)
{
    const uint8_t *message;
    uint32_t message_len;
    const uint8_t *digest;
    uint32_t digest_len;
    get_digest_vector(&message, &message_len, &digest, &digest_len);
    EXPECT_EQ(message_len, 73u);
    EXPECT_EQ(digest_len, 64u);
    EXPECT_EQ(digest, message + 73);

    const uint8_t *plaintext;
    int32_t plaintext_len;
    const uint8_t *ciphertext;
    int32_t ciphertext_len;
    const uint8_t *key;
    uint32_t key_len;
    get_cipher_vector(&plaintext, &plaintext_len, &ciphertext, &ciphertext_len, &key, &key_len);
    EXPECT_EQ(plaintext_len, 16);
    EXPECT_EQ(ciphertext_len, 16);
    EXPECT_EQ(key_len, 32u);
    EXPECT_EQ(ciphertext, plaintext + 16);
    EXPECT_EQ(key, ciphertext + 16);
    EXPECT_EQ(to_hex(plaintext, 16), std::string(32, '0'));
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

        const uint8_t *plaintext;
        int32_t plaintext_len;
        const uint8_t *ciphertext;
        int32_t ciphertext_len;
        const uint8_t *key;
        uint32_t key_len;
        get_cipher_vector(&plaintext, &plaintext_len, &ciphertext, &ciphertext_len, &key,
                          &key_len);
        EXPECT_EQ(key_length_bits(), 256);
        EXPECT_EQ(module_key.rounds, 14);
        for (int i = 0; i < 8; ++i) {
            const uint32_t word = uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 |
                                  uint32_t(key[4 * i + 2]) << 8 | uint32_t(key[4 * i + 3]);
            EXPECT_EQ(module_key.encrypt_keys[i], word) << "key word " << i;
        }
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, init_lines);
    EXPECT_EQ(r.err, "");
}

// Flipping the low bit of every inverse S-box entry after the tables are
// built breaks only decryption's final round (the key schedule and
// encryption never read reverse_sbox), and flips the low bit of every byte
// that decryption outputs: the zero plaintext comes back as 01 bytes. The
// test key stays loaded after the failure.
TEST(KnownAnswer, DecryptionFaultGivesTheIncorrectPlaintextReport)
{
    const child_result r = run_in_child([] {
        prepare_cipher();
        for (uint32_t &entry : reverse_sbox)
            entry ^= 0x01;
        EXPECT_EQ(test_cipher_vector(), 0);
        EXPECT_EQ(key_length_bits(), 256);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, init_lines +
                         "aes vector failed - incorrect plaintext\n"
                         "\tResult: 01010101010101010101010101010101\n"
                         "\tExpected: 00000000000000000000000000000000\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
