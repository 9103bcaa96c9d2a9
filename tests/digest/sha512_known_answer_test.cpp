// SPDX-License-Identifier: Apache-2.0
// SHA-512 against published vectors: the FIPS 180-2 examples and the NIST
// CAVP byte-oriented message files.
#include "sha512_reference.h"

#include "support/cavp.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return {text.begin(), text.end()};
}

// FIPS 180-2 Appendix C, SHA-512 examples.
TEST(Sha512KnownAnswer, Fips180Examples)
{
    struct example {
        const char *name;
        std::string message;
        const char *digest;
    };
    const example examples[] = {
        {"C.1 one block", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"C.2 two blocks (896 bits)",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
         "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {"C.3 one million 'a'", std::string(1000000, 'a'),
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const auto &e : examples) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(to_hex(sha512_once(bytes_of(e.message))), e.digest);
    }
}

// Every record of a CAVP SHA-512 file; Len is in bits, and the record with
// Len = 0 carries the placeholder Msg = 00 for the empty message, which is
// hashed by start and finish alone.
void check_cavp_file(const std::string &name, size_t expected_records)
{
    const auto records = read_cavp(cavp_dir() + "/hashes/SHA2/" + name);
    ASSERT_EQ(records.size(), expected_records) << name;
    for (const auto &r : records) {
        SCOPED_TRACE(r.where());
        ASSERT_EQ(r.section, "L = 64");
        const size_t len_bits = std::stoul(r.at("Len"));
        ASSERT_EQ(len_bits % 8, 0u);
        auto message = from_hex(r.at("Msg"));
        if (len_bits == 0)
            message.clear();
        ASSERT_EQ(message.size(), len_bits / 8);
        EXPECT_EQ(to_hex(sha512_once(message)), to_hex(from_hex(r.at("MD"))));
    }
}

TEST(Sha512KnownAnswer, CavpShortMsg) { check_cavp_file("SHA512ShortMsg.rsp", 129); }

TEST(Sha512KnownAnswer, CavpLongMsg) { check_cavp_file("SHA512LongMsg.rsp", 128); }

} // namespace
