// SPDX-License-Identifier: Apache-2.0
// The choice of compression at load: what it picks for the CPU, and that
// every compression this CPU can run gives hashlib's digests, including
// from unaligned input, and the same digests as the others on random data.
#include "sha512_reference.h"

#include "digest/digest.h"
#include "arch/cpu_report.h"
#include "digest/sha512_arch.h"
#include "hex.h"
#include "support/seed.h"

#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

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

#if AESMODULE_SHA512_AVX2
// On x86-64 the binary links read_cpuid and read_xcr0 wrapped as well: the
// bits in hidden_hwcap are cleared from the feature words of cpuid leaves 1
// (ECX) and 7 (EBX), and a test can put a whole report of its own in place
// of the CPU's.
namespace {
struct reported_words {
    uint32_t max_leaf;   // cpuid leaf 0, EAX
    uint32_t leaf1_ecx;  // OSXSAVE, AVX, ...
    uint32_t leaf7_ebx;  // AVX2, ...
    uint64_t xcr0;
};
const reported_words *fake_report = nullptr;
unsigned xcr0_reads = 0;
}
extern "C" cpuid_registers __real_read_cpuid(uint32_t leaf, uint32_t subleaf);
extern "C" uint64_t __real_read_xcr0();
extern "C" cpuid_registers __wrap_read_cpuid(uint32_t leaf, uint32_t subleaf)
{
    cpuid_registers r = __real_read_cpuid(leaf, subleaf);
    if (fake_report != nullptr) {
        if (leaf == 0)
            r.eax = fake_report->max_leaf;
        if (leaf == 1)
            r.ecx = fake_report->leaf1_ecx;
        if (leaf == 7)
            r.ebx = fake_report->leaf7_ebx;
    }
    const auto hidden = static_cast<uint32_t>(hidden_hwcap);
    if (leaf == 1)
        r.ecx &= ~hidden;
    if (leaf == 7)
        r.ebx &= ~hidden;
    return r;
}
extern "C" uint64_t __wrap_read_xcr0()
{
    ++xcr0_reads;
    return fake_report != nullptr ? fake_report->xcr0 : __real_read_xcr0();
}
#endif

// The blocks that the vector compressions are given: the binary links them
// wrapped (their mangled names), so that a test can see that every block of
// a message goes to the code chosen for the CPU.
namespace {
size_t vector_blocks = 0;
}
#if AESMODULE_SHA512_AVX2
extern "C" void __real__Z20digest_compress_avx2PmPKhm(uint64_t *, const uint8_t *, size_t);
extern "C" void __wrap__Z20digest_compress_avx2PmPKhm(uint64_t *h, const uint8_t *blocks, size_t count)
{
    vector_blocks += count;
    __real__Z20digest_compress_avx2PmPKhm(h, blocks, count);
}
#endif
#if AESMODULE_SHA512_NEON
extern "C" void __real__Z20digest_compress_neonPyPKh(uint64_t *, const uint8_t *);
extern "C" void __wrap__Z20digest_compress_neonPyPKh(uint64_t *h, const uint8_t *block)
{
    ++vector_blocks;
    __real__Z20digest_compress_neonPyPKh(h, block);
}
#endif

namespace {

// Chooses the compression for a CPU that reports its features less the
// hidden bits; the destructor chooses again for the real CPU, as at load.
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
const code codes[] = {{"portable (no optional CPU features)", ~0UL}, {"chosen for this CPU", 0}};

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

// Where this CPU gets a vector compression, every block goes to it, however
// the message is fed: one piece of whole blocks (the integrity check's
// reads), single blocks, and pieces that leave bytes waiting; the padding
// blocks too.
TEST(DigestCodeChoice, ChosenCodeCompressesEveryBlock)
{
    if (select_digest_code() != 1)
        GTEST_SKIP() << "this CPU runs the portable compression";
    struct feed {
        const char *name;
        std::vector<uint32_t> pieces;
        size_t blocks;  // message and padding
    };
    const feed feeds[] = {
        {"eight blocks in one update", {1024}, 9},
        {"single blocks", {128, 128, 128}, 4},
        {"pieces that leave bytes waiting", {3, 300, 200, 17}, 5},
        {"a last piece that needs a second padding block", {1024 + 120}, 10},
    };
    static uint8_t message[2048];
    for (const feed &f : feeds) {
        vector_blocks = 0;
        digest_state state;
        digest_start(&state);
        size_t at = 0;
        for (uint32_t len : f.pieces) {
            digest_update(&state, message + at, len);
            at += len;
        }
        uint8_t out[digest_size];
        digest_finish(&state, out);
        EXPECT_EQ(vector_blocks, f.blocks) << f.name;
    }
}

#if AESMODULE_SHA512_AVX2
// The choice against what the CPU reports, one row per condition that the
// AVX2 code needs. XCR0 may be read only once OSXSAVE is seen: on a CPU
// whose operating system has not enabled XSAVE, XGETBV faults.
TEST(DigestCodeChoice, X86ChoiceFollowsTheCpuReport)
{
    const uint32_t osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    const uint64_t x87_sse_avx = 0x7;
    // A row for a missing feature sets every other bit, so that a test of
    // the wrong bit is seen; the first row sets only the bits needed.
    struct row {
        const char *name;
        reported_words report;
        int expected;
        bool may_read_xcr0;
    };
    const row rows[] = {
        {"AVX2, YMM state saved", {0xD, osxsave | avx, avx2, x87_sse_avx}, 1, true},
        {"no AVX2", {0xD, ~0u, ~avx2, ~0ull}, 0, true},
        {"no AVX", {0xD, ~avx, ~0u, ~0ull}, 0, true},
        {"XSAVE not enabled by the system", {0xD, ~osxsave, ~0u, ~0ull}, 0, false},
        {"system saves no YMM state", {0xD, ~0u, ~0u, ~0x4ull}, 0, true},
        {"system saves no XMM state", {0xD, ~0u, ~0u, ~0x2ull}, 0, true},
        {"no leaf 7 (its registers are another leaf's)", {0x6, ~0u, ~0u, ~0ull}, 0, true},
    };
    for (const row &r : rows) {
        fake_report = &r.report;
        xcr0_reads = 0;
        const int chosen = select_digest_code();
        const unsigned reads = xcr0_reads;
        fake_report = nullptr;
        select_digest_code();
        EXPECT_EQ(chosen, r.expected) << r.name;
        if (!r.may_read_xcr0) {
            EXPECT_EQ(reads, 0u) << r.name;
        }
    }
}

// An independent reading of this CPU: libgcc's CPU model, which the test
// binary has (the module, linked without start files, does not). Catches a
// wrong register or bit on the real CPU.
TEST(DigestCodeChoice, X86ChoiceAgreesWithTheCompilersCpuModel)
{
    __builtin_cpu_init();
    const int expected = __builtin_cpu_supports("avx2") ? 1 : 0;
    const choice real(0);
    EXPECT_EQ(real.chosen(), expected);
}
#endif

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
    const uint64_t seed = test_seed();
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

// Long random messages fed in random pieces, from single bytes to more than
// the integrity check's 8 KiB reads, so that runs of whole blocks of every
// count, odd and even, start after a partial block and reach the end: each
// code gives the digest of the portable code in one update. Set
// AESMODULE_TEST_SEED to repeat a run.
TEST(DigestCodeChoice, CodesAgreeOnLongMessagesInRandomPieces)
{
    const uint64_t seed = test_seed();
    std::mt19937_64 rng(seed);

    for (int i = 0; i < 24; ++i) {
        std::vector<uint8_t> message(rng() % (160 * 128));
        for (auto &byte : message)
            byte = static_cast<uint8_t>(rng());
        std::string expected;
        {
            const choice portable(~0UL);
            expected = to_hex(sha512_once(message));
        }
        for (const code &c : codes) {
            const choice chosen(c.hide);
            digest_state state;
            digest_start(&state);
            for (size_t at = 0; at < message.size();) {
                const size_t limits[] = {1, 128, 1024, 9000};
                size_t piece = rng() % (limits[rng() % 4] + 1);
                if (piece > message.size() - at)
                    piece = message.size() - at;
                digest_update(&state, message.data() + at, static_cast<uint32_t>(piece));
                at += piece;
            }
            uint8_t out[64];
            digest_finish(&state, out);
            ASSERT_EQ(to_hex({out, out + 64}), expected)
                << c.name << ", message " << i << " of " << message.size() << " bytes, seed " << seed;
        }
    }
}

} // namespace
