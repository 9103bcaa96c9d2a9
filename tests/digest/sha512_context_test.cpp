// SPDX-License-Identifier: Apache-2.0
// The digest_state seen from outside: its fields after finish, the padded
// final block(s), the no-copy path for whole blocks, and the guards on fill.
#include "sha512_reference.h"

#include "digest/digest.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

// The padded message of FIPS 180-2 5.1.2, built independently of the code
// under test: the message, the byte 0x80, zeros up to 112 modulo 128, and
// the 128-bit big-endian bit length (upper half zero).
std::vector<uint8_t> padded(std::vector<uint8_t> message, uint64_t bit_length)
{
    message.push_back(0x80);
    while (message.size() % 128 != 112)
        message.push_back(0);
    message.insert(message.end(), 8, 0);
    for (int shift = 56; shift >= 0; shift -= 8)
        message.push_back(static_cast<uint8_t>(bit_length >> shift));
    return message;
}

// The chaining value after absorbing whole blocks and no padding.
std::vector<uint64_t> chaining_value_of_blocks(const std::vector<uint8_t> &blocks)
{
    digest_state state;
    digest_start(&state);
    digest_update(&state, blocks.data(), static_cast<uint32_t>(blocks.size()));
    EXPECT_EQ(state.fill, 0u);
    return {state.hash_value, state.hash_value + 8};
}

std::vector<uint8_t> big_endian(const uint64_t words[8])
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i)
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(words[i] >> shift));
    return bytes;
}

// After finish: fill 120, bit_count 8 x length, the digest equal to
// hash_value written most significant byte first, block equal to the last
// padded block, and hash_value equal to compressing every padded block in
// turn (so a 112..127-byte remainder ends in two final blocks, with 0x80 and
// zeros in the first and the length in the second).
TEST(Sha512Finish, ContextAndFinalBlocks)
{
    for (const size_t len : boundary_lengths) {
        SCOPED_TRACE("length " + std::to_string(len));
        const auto message = reference_message(len);
        digest_state state;
        uint8_t out[64];
        digest_start(&state);
        ASSERT_EQ(digest_update(&state, message.data(), static_cast<uint32_t>(len)), 1);
        ASSERT_EQ(digest_finish(&state, out), 1);

        EXPECT_EQ(state.fill, 120u);
        EXPECT_EQ(state.bit_count, 8 * static_cast<uint64_t>(len));
        EXPECT_EQ(to_hex(out, 64), to_hex(big_endian(state.hash_value)));
        EXPECT_EQ(to_hex(out, 64), to_hex(reference_digest(len)));

        const auto expected = padded(message, 8 * static_cast<uint64_t>(len));
        EXPECT_EQ(to_hex(state.block, 128), to_hex(expected.data() + expected.size() - 128, 128));
        EXPECT_EQ(std::vector<uint64_t>(state.hash_value, state.hash_value + 8),
                  chaining_value_of_blocks(expected));
    }
}

// The length field takes all 64 bits of bit_count, as on a 32-bit CPU a
// narrower sum or store would not.
TEST(Sha512Finish, LengthFieldHoldsAll64Bits)
{
    const uint64_t earlier_bits = 0x0123456789ABCC00;  // a multiple of 1024
    const auto tail = reference_message(5);
    digest_state state;
    uint8_t out[64];
    digest_start(&state);
    state.bit_count = earlier_bits;
    ASSERT_EQ(digest_update(&state, tail.data(), 5), 1);
    ASSERT_EQ(digest_finish(&state, out), 1);

    EXPECT_EQ(state.bit_count, earlier_bits + 40);
    const auto expected = padded(tail, earlier_bits + 40);
    EXPECT_EQ(to_hex(state.block, 128), to_hex(expected));
    EXPECT_EQ(std::vector<uint64_t>(state.hash_value, state.hash_value + 8),
              chaining_value_of_blocks(expected));
}

// With nothing waiting, whole blocks are compressed from the caller's bytes:
// block keeps what was last copied into it.
TEST(Sha512Update, WholeBlocksBypassTheBuffer)
{
    const auto message = reference_message(384);
    struct feeding {
        const char *name;
        std::vector<uint32_t> pieces;
        size_t copied;  // bytes of message that went through block
    };
    const feeding feedings[] = {
        {"three blocks at once", {384}, 0},
        {"a block through the buffer, then two direct", {1, 127, 256}, 128},
    };
    for (const auto &f : feedings) {
        SCOPED_TRACE(f.name);
        digest_state state;
        digest_start(&state);
        std::memset(state.block, 0xA5, sizeof state.block);
        std::vector<uint8_t> expected_block(128, 0xA5);
        std::copy(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(f.copied),
                  expected_block.begin());

        size_t offset = 0;
        for (const uint32_t piece : f.pieces) {
            ASSERT_EQ(digest_update(&state, message.data() + offset, piece), 1);
            offset += piece;
        }
        EXPECT_EQ(state.fill, 0u);
        EXPECT_EQ(state.bit_count, 384u * 8);
        EXPECT_EQ(to_hex(state.block, 128), to_hex(expected_block));

        uint8_t out[64];
        ASSERT_EQ(digest_finish(&state, out), 1);
        EXPECT_EQ(to_hex(out, 64), to_hex(reference_digest(384)));
    }
}

// A started context with bytes waiting, every byte of it (padding too)
// defined so that it can be compared whole.
class Sha512Guards : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&state, 0x5A, sizeof state);
        digest_start(&state);
        ASSERT_EQ(digest_update(&state, message.data(), 200), 1);
    }

    void snapshot() { std::memcpy(&before, &state, sizeof state); }
    bool unchanged() const { return std::memcmp(&before, &state, sizeof state) == 0; }

    const std::vector<uint8_t> message = reference_message(reference_max_length);
    digest_state state;
    digest_state before;
};

TEST_F(Sha512Guards, EmptyUpdateChangesNothing)
{
    for (const uint32_t fill : {0u, 72u, 127u, 128u}) {
        SCOPED_TRACE("fill " + std::to_string(fill));
        state.fill = fill;
        snapshot();
        EXPECT_EQ(digest_update(&state, message.data(), 0), 1);
        EXPECT_TRUE(unchanged());
    }
}

TEST_F(Sha512Guards, UpdateRefusesFillAbove128)
{
    for (const uint32_t fill : {129u, 1000u, UINT32_MAX}) {
        for (const uint32_t len : {0u, 1u, 300u}) {
            SCOPED_TRACE("fill " + std::to_string(fill) + ", length " + std::to_string(len));
            state.fill = fill;
            snapshot();
            EXPECT_EQ(digest_update(&state, message.data(), len), 0);
            EXPECT_TRUE(unchanged());
        }
    }
}

TEST_F(Sha512Guards, FinishRefusesFillAbove127)
{
    for (const uint32_t fill : {128u, 129u, UINT32_MAX}) {
        SCOPED_TRACE("fill " + std::to_string(fill));
        state.fill = fill;
        snapshot();
        uint8_t out[64];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(digest_finish(&state, out), 0);
        EXPECT_TRUE(unchanged());
        EXPECT_EQ(to_hex(out, 64), std::string(128, 'e'));
    }
}

// A full block left waiting (fill 128, never produced by update itself) is
// compressed by the next update before its bytes are taken; an update of no
// bytes leaves it waiting. Either way the message comes out whole.
TEST_F(Sha512Guards, WaitingFullBlockIsCompressedFirst)
{
    for (const size_t len : {129u, 133u, 256u, 328u}) {
        SCOPED_TRACE("length " + std::to_string(len));
        const auto whole = reference_message(len);
        digest_start(&state);
        std::memcpy(state.block, whole.data(), 128);
        state.fill = 128;

        snapshot();
        ASSERT_EQ(digest_update(&state, whole.data() + 128, 0), 1);
        EXPECT_TRUE(unchanged());

        ASSERT_EQ(digest_update(&state, whole.data() + 128, static_cast<uint32_t>(len - 128)), 1);
        EXPECT_EQ(state.bit_count, 1024 * static_cast<uint64_t>(len / 128));
        EXPECT_EQ(state.fill, len % 128);

        uint8_t out[64];
        ASSERT_EQ(digest_finish(&state, out), 1);
        EXPECT_EQ(to_hex(out, 64), to_hex(reference_digest(len)));
    }
}

} // namespace
