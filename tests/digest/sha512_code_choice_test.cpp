// SPDX-License-Identifier: Apache-2.0
// The choice of compression at load: what it picks for the CPU, and that
// every compression this CPU can run gives hashlib's digests, including
// from unaligned input, and the same digests as the others on random data.
#include "sha512_reference.h"

#include "digest/digest.h"
#include "hex.h"

#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

// The binary links with --wrap=getauxval: the AT_HWCAP bits in hidden_hwcap
// are hidden from the module, so that a test can make it choose as it would
// on a CPU without them.
namespace {
unsigned long hidden_hwcap = 0;
}
extern "C" unsigned long __real_getauxval(unsigned long type);
extern "C" unsigned long __wrap_getauxval(unsigned long type)
{
    const unsigned long value = __real_getauxval(type);
    return type == AT_HWCAP ? value & ~hidden_hwcap : value;
}

namespace {

// Chooses the compression for a CPU that reports hwcap less the hidden
// bits; the destructor chooses again for the real CPU, as at load.
class choice {
public:
    explicit choice(unsigned long hide)
    {
        hidden_hwcap = hide;
        chosen_ = select_digest_code();
    }
    ~choice()
    {
        hidden_hwcap = 0;
        select_digest_code();
    }
    choice(const choice &) = delete;
    choice &operator=(const choice &) = delete;
    int chosen() const { return chosen_; }

private:
    int chosen_;
};

// The compressions this CPU can run: the portable one (every feature
// hidden) and the one chosen for the real CPU.
struct code {
    const char *name;
    unsigned long hide;
};
const code codes[] = {{"portable (no AT_HWCAP bits)", ~0UL}, {"chosen for this CPU", 0}};

TEST(DigestCodeChoice, WithoutCpuFeaturesThePortableCodeIsChosen)
{
    const choice portable(~0UL);
    EXPECT_EQ(portable.chosen(), 0);
}

// The test command states what this CPU must get (1: code for an optional
// feature, e.g. NEON on armhf under the emulator's default CPU; 0: the
// portable code, e.g. under a CPU without NEON, or on armel, which has no
// NEON code). Catches a wrong feature bit, and an emulator run that is not
// on the CPU it claims.
TEST(DigestCodeChoice, ChoiceForThisCpu)
{
    const char *expected = std::getenv("AESMODULE_EXPECT_DIGEST_CODE");
    if (expected == nullptr)
        GTEST_SKIP() << "AESMODULE_EXPECT_DIGEST_CODE is not set for this run";
    const choice real(0);
    EXPECT_EQ(real.chosen(), std::atoi(expected));
}

// hashlib's digests for every length up to the reference limit, from input
// at each offset of a 16-byte line (vector loads of whole blocks straight
// from the caller's memory).
TEST(DigestCodeChoice, EveryCodeGivesTheReferenceDigests)
{
    for (const code &c : codes) {
        const choice chosen(c.hide);
        for (size_t len = 0; len <= reference_max_length; ++len) {
            const auto message = reference_message(len);
            const auto expected = to_hex(reference_digest(len));
            const size_t offset = len % 16;
            std::vector<uint8_t> shifted(offset + len);
            std::copy(message.begin(), message.end(), shifted.begin() + static_cast<ptrdiff_t>(offset));
            digest_state state;
            uint8_t out[64];
            digest_start(&state);
            digest_update(&state, shifted.data() + offset, static_cast<uint32_t>(len));
            digest_finish(&state, out);
            ASSERT_EQ(to_hex({out, out + 64}), expected)
                << c.name << ", length " << len << " at offset " << offset;
        }
    }
}

// Random messages of one to eight blocks and a remainder, and blocks of all
// zero and all one bits (the sums then carry through every bit), hashed
// with each code: the digests agree. Set AESMODULE_TEST_SEED to repeat a
// run.
TEST(DigestCodeChoice, CodesAgreeOnRandomMessages)
{
    uint64_t seed = std::random_device{}();
    if (const char *s = std::getenv("AESMODULE_TEST_SEED"))
        seed = std::strtoull(s, nullptr, 0);
    std::cout << "AESMODULE_TEST_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);

    std::vector<std::vector<uint8_t>> messages = {std::vector<uint8_t>(1024, 0x00),
                                                  std::vector<uint8_t>(1024, 0xFF)};
    for (int i = 0; i < 64; ++i) {
        std::vector<uint8_t> message(rng() % 1152);
        for (auto &byte : message)
            byte = static_cast<uint8_t>(rng());
        messages.push_back(std::move(message));
    }
    std::vector<std::string> first;
    for (const code &c : codes) {
        const choice chosen(c.hide);
        for (size_t i = 0; i < messages.size(); ++i) {
            const std::string digest = to_hex(sha512_once(messages[i]));
            if (&c == &codes[0])
                first.push_back(digest);
            else
                ASSERT_EQ(digest, first[i]) << c.name << ", message " << i << " of "
                                            << messages[i].size() << " bytes, seed " << seed;
        }
    }
}

} // namespace
