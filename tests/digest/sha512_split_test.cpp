// SPDX-License-Identifier: Apache-2.0
// However a message is cut into updates, the digest is the one Python's
// hashlib computes for the whole message.
#include "sha512_reference.h"

#include "digest/digest.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Feeds the message in pieces whose sizes cycle through pattern (0 means an
// update of no bytes), finishing only at the end of a cycle so that trailing
// empty updates are made too.
std::vector<uint8_t> sha512_in_pieces(const std::vector<uint8_t> &message,
                                      const std::vector<uint32_t> &pattern)
{
    digest_state state;
    uint8_t out[64];
    digest_start(&state);
    size_t offset = 0;
    for (size_t i = 0;; ++i) {
        const size_t remaining = message.size() - offset;
        const uint32_t piece =
            static_cast<uint32_t>(std::min<size_t>(pattern[i % pattern.size()], remaining));
        EXPECT_EQ(digest_update(&state, message.data() + offset, piece), 1);
        offset += piece;
        if (offset == message.size() && i % pattern.size() == pattern.size() - 1)
            break;
    }
    EXPECT_EQ(digest_finish(&state, out), 1);
    return {out, out + 64};
}

TEST(Sha512Pieces, EveryLengthInOneUpdate)
{
    for (size_t len = 0; len <= reference_max_length; ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        EXPECT_EQ(to_hex(sha512_once(reference_message(len))), to_hex(reference_digest(len)));
    }
}

TEST(Sha512Pieces, FeedingPatterns)
{
    struct feeding {
        const char *name;
        std::vector<uint32_t> pattern;
    };
    const feeding feedings[] = {
        {"one update", {UINT32_MAX}},
        {"one byte at a time", {1}},
        {"empty updates around every byte", {0, 1, 0}},
        {"pieces straddling block edges", {100, 56, 200, 1}},
        {"whole blocks from the caller, then through the buffer", {128, 1, 127}},
        {"whole-block pieces that never line up", {1, 128}},
        {"block and a byte", {129}},
        {"long pieces after a waiting byte, with empty updates", {0, 5, 0, 250, 0}},
    };
    for (const size_t len : boundary_lengths) {
        const auto message = reference_message(len);
        const auto expected = to_hex(reference_digest(len));
        for (const auto &f : feedings) {
            SCOPED_TRACE("length " + std::to_string(len) + ", " + f.name);
            EXPECT_EQ(to_hex(sha512_in_pieces(message, f.pattern)), expected);
        }
    }
}

// Two updates cut at every position: the first leaves each possible number
// of bytes waiting, the second starts from there.
TEST(Sha512Pieces, EveryTwoPieceSplit)
{
    for (const size_t len : boundary_lengths) {
        const auto message = reference_message(len);
        const auto expected = to_hex(reference_digest(len));
        for (uint32_t cut = 0; cut <= len; ++cut) {
            SCOPED_TRACE("length " + std::to_string(len) + ", cut at " + std::to_string(cut));
            EXPECT_EQ(to_hex(sha512_in_pieces(message, {cut, static_cast<uint32_t>(len - cut)})),
                      expected);
        }
    }
}

} // namespace
