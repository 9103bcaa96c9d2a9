// SPDX-License-Identifier: Apache-2.0
// A fault in the part of the chosen SHA-512 compression that only a run of
// blocks takes is found by the SHA-512 known-answer test, before the
// library file is hashed with it: start-up reports the SHA512 algorithm
// failure, not a checksum failure. The binary links the vector compressions
// wrapped (their mangled names); the wrapper passes each call to the real
// one, then breaks its result as the selected fault says. The self-test
// sequence runs as the load hook runs it, on the built library's own file.
#include "digest/digest.h"
#include "digest/sha512_arch.h"
#include "module/module.h"
#include "selftest/selftest.h"
#include "cipher/cipher.h"
#include "hex.h"
#include "support/child.h"
#include "support/vectors.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

namespace {

enum class compression_fault {
    none,
    avx2_pairs,   // AVX2: every call of two or more blocks (the paired path)
    neon_in_run,  // NEON: each block that follows the previous call's block
};
compression_fault selected = compression_fault::none;
[[maybe_unused]] const uint8_t *previous_block = nullptr;

} // namespace

#if AESMODULE_SHA512_AVX2
extern "C" void __real__Z20digest_compress_avx2PmPKhm(uint64_t *, const uint8_t *, size_t);
extern "C" void __wrap__Z20digest_compress_avx2PmPKhm(uint64_t *h, const uint8_t *blocks, size_t count)
{
    __real__Z20digest_compress_avx2PmPKhm(h, blocks, count);
    if (selected == compression_fault::avx2_pairs && count >= 2)
        h[0] ^= 1;
}
#endif
#if AESMODULE_SHA512_NEON
extern "C" void __real__Z20digest_compress_neonPyPKh(uint64_t *, const uint8_t *);
extern "C" void __wrap__Z20digest_compress_neonPyPKh(uint64_t *h, const uint8_t *block)
{
    __real__Z20digest_compress_neonPyPKh(h, block);
    if (selected == compression_fault::neon_in_run && previous_block != nullptr &&
        block == previous_block + digest_block_size)
        h[0] ^= 1;
    previous_block = block;
}
#endif

namespace {

const std::string init_lines = "Initializing...\nInitialization done!\n";

struct fault_case {
    const char *name;
    compression_fault fault;
    bool built;  // the compression the fault is in is built here
};

const fault_case fault_cases[] = {
    {"no_fault", compression_fault::none, true},
    {"avx2_paired_blocks", compression_fault::avx2_pairs, AESMODULE_SHA512_AVX2 != 0},
    {"neon_block_in_a_run", compression_fault::neon_in_run, AESMODULE_SHA512_NEON != 0},
};

[[maybe_unused]] void PrintTo(const fault_case &c, std::ostream *os)
{
    *os << c.name;
}

class CompressionFault : public testing::TestWithParam<fault_case> {};

TEST_P(CompressionFault, StartUpReportsTheAlgorithmFailure)
{
    const fault_case &c = GetParam();
    if (c.fault != compression_fault::none) {
        if (!c.built)
            GTEST_SKIP() << "that compression is not built for this target";
        if (select_digest_code() != 1)
            GTEST_SKIP() << "this CPU does not run that compression";
    }
    const child_result r = run_in_child([&c] {
        selected = c.fault;
        prepare_cipher();
        select_digest_code();
        pthread_mutex_lock(&module_lock);
        run_self_tests(AESMODULE_LIBRARY_PATH);
        const int32_t state = get_module_state();
        set_cipher_key(nullptr, 0);
        pthread_mutex_unlock(&module_lock);
        EXPECT_EQ(state, c.fault == compression_fault::none ? STATE_OPERATIONAL : STATE_DIGEST_FAILED);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.err, "");
    const std::string announce = init_lines + "Verifying SHA512 algorithm...\n";
    if (c.fault == compression_fault::none) {
        EXPECT_EQ(r.out, announce +
                             "Verification of SHA512 algorithm OK\n"
                             "Verifying library checksum...\n"
                             "Comparing signatures... OK\n"
                             "Verification of library checksum OK\n"
                             "Verifying AES algorithm...\n"
                             "Verification of AES algorithm OK\n");
        return;
    }
    // The long message's answer fails: its report, then the FAIL line, and
    // no checksum line.
    const digest_vector_pieces v = fetch_long_digest_vector();
    const std::string expected_line = "\n\tKa: " + to_hex(v.digest, v.digest_len) + "\n";
    const std::string head = announce + "sha512 vector failed\n\tMd: ";
    const std::string tail = expected_line + "Verification of SHA512 algorithm FAIL\n";
    ASSERT_EQ(r.out.size(), head.size() + 2 * digest_size + tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(head.size() + 2 * digest_size), tail);
    EXPECT_NE(r.out.substr(head.size(), 2 * digest_size), to_hex(v.digest, v.digest_len))
        << "the computed digest is the expected one";
}

INSTANTIATE_TEST_SUITE_P(ChosenCompression, CompressionFault, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
