// SPDX-License-Identifier: Apache-2.0
// The vectors that "aesmodule-cli selftest" carries for boards: each NIST one
// is the record of the CAVP file it names (Debian's python3-cryptography-
// vectors), and the FIPS-197 ones agree with the independent reference AES.
#include "published_vectors.h"

#include "hex.h"
#include "support/cavp.h"
#include "support/reference_aes.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace {

std::array<uint8_t, 16> block_of(const char *hex)
{
    std::array<uint8_t, 16> block{};
    const std::vector<uint8_t> bytes = from_hex(hex);
    EXPECT_EQ(bytes.size(), 16u) << hex;
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 16), block.begin());
    return block;
}

TEST(CliVectors, NistVectorsAreThoseOfTheirFiles)
{
    std::set<std::string> kinds;
    std::set<size_t> key_sizes;
    for (size_t i = 0; i < cli::cavp_kat_vector_count; ++i) {
        const cli::published_vector &v = cli::cavp_kat_vectors[i];
        SCOPED_TRACE(std::string(v.source) + " [" + v.section + "] COUNT = " + std::to_string(v.count));
        bool found = false;
        for (const cavp_record &r : read_cavp(cavp_dir() + "/ciphers/AES/ECB/" + v.source)) {
            if (r.section != v.section || r.at("COUNT") != std::to_string(v.count))
                continue;
            found = true;
            EXPECT_EQ(r.at("KEY"), v.key);
            EXPECT_EQ(r.at("PLAINTEXT"), v.plaintext);
            EXPECT_EQ(r.at("CIPHERTEXT"), v.ciphertext);
        }
        EXPECT_TRUE(found) << "no such record";
        kinds.insert(std::string(v.source).substr(3, std::string(v.source).size() - 10));
        key_sizes.insert(std::string(v.key).size() * 4);
    }
    // The board check covers every known-answer kind and every key size.
    EXPECT_EQ(kinds, (std::set<std::string>{"GFSbox", "KeySbox", "VarKey", "VarTxt"}));
    EXPECT_EQ(key_sizes, (std::set<size_t>{128, 192, 256}));
}

TEST(CliVectors, Fips197VectorsAgreeWithTheReferenceAes)
{
    ASSERT_EQ(cli::fips197_vector_count, 3u);
    for (size_t i = 0; i < cli::fips197_vector_count; ++i) {
        const cli::published_vector &v = cli::fips197_vectors[i];
        SCOPED_TRACE(v.source);
        EXPECT_EQ(std::string(v.key).size(), 32u + 16u * i);
        EXPECT_EQ(ref::encrypt(block_of(v.plaintext), from_hex(v.key)), block_of(v.ciphertext));
    }
}

} // namespace
