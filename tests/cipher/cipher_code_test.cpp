// SPDX-License-Identifier: Apache-2.0
// The load-time choice of block functions: it follows the CPU report, and
// the schedule a key load writes is in the byte order of the code chosen.
#include "cipher_code.h"

#include "arch/cpu_report.h"
#include "cipher/inner.h"
#include "hex.h"
#include "support/reference_aes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// What each architecture that has instructions must choose for a report.
struct choice_row {
    const char *name;
    cpu_report report;
    bool x86_64, aarch64, arm32;
};

bool expected_here(const choice_row &r)
{
    if (AESMODULE_AES_HW_X86_64)
        return r.x86_64;
    if (AESMODULE_AES_HW_ARMV8 && AESMODULE_ARCH_AARCH64)
        return r.aarch64;
    if (AESMODULE_AES_HW_ARMV8 && AESMODULE_ARCH_ARM32)
        return r.arm32;
    return false;  // tables alone in this build
}

// One row per bit the choice reads, and rows with every other bit set, so
// that a test of the wrong bit or word is seen. A CPU model without AES-NI
// may still report AVX2 and VAES (qemu's "max,-aes"): only leaf 1's bit 25
// counts. On 32-bit ARM, AT_HWCAP bit 3 (HWCAP_AES on 64-bit ARM) is
// another feature.
TEST(CipherCodeChoice, FollowsTheCpuReport)
{
    const uint32_t aes_ni = 1u << 25;
    const unsigned long hwcap_aes = 1ul << 3, hwcap2_aes = 1ul;
    const choice_row rows[] = {
        {"nothing reported", {}, false, false, false},
        {"AES-NI alone", {0, aes_ni, 0, 0, 0, 0}, true, false, false},
        {"every x86-64 bit but AES-NI", {0xD, ~aes_ni, ~0u, ~0ull, 0, 0}, false, false, false},
        {"AT_HWCAP bit 3 alone", {0, 0, 0, 0, hwcap_aes, 0}, false, true, false},
        {"AT_HWCAP2 bit 0 alone", {0, 0, 0, 0, 0, hwcap2_aes}, false, false, true},
        {"every ARM bit but the AES ones", {0, 0, 0, 0, ~hwcap_aes, ~hwcap2_aes}, false, false, false},
        {"every bit", {~0u, ~0u, ~0u, ~0ull, ~0ul, ~0ul}, true, true, true},
    };
    for (const choice_row &r : rows) {
        const int chosen = select_cipher_code(r.report);
        const bool hardware = aes_in_hardware();
        choose_cipher_code_of_run();
        EXPECT_EQ(chosen, expected_here(r) ? 1 : 0) << r.name;
        EXPECT_EQ(hardware, chosen == 1) << r.name;
    }
}

#if defined(__x86_64__)
// An independent reading of this CPU: libgcc's CPU model, which the test
// binary has. Catches a wrong register or bit on the real CPU.
TEST(CipherCodeChoice, X86ChoiceAgreesWithTheCompilersCpuModel)
{
    __builtin_cpu_init();
    const int expected = AESMODULE_AES_HW_X86_64 && __builtin_cpu_supports("aes") ? 1 : 0;
    const int chosen = select_cipher_code(read_cpu_report());
    choose_cipher_code_of_run();
    EXPECT_EQ(chosen, expected);
}
#endif

// The test command states what this CPU must get (1: the instructions, 0:
// the tables), e.g. 0 under an emulated CPU without them. Catches an
// emulator run that is not on the CPU it claims.
TEST(CipherCodeChoice, ChoiceForThisCpu)
{
    const char *expected = std::getenv("AESMODULE_EXPECT_AES_CODE");
    if (expected == nullptr)
        GTEST_SKIP() << "AESMODULE_EXPECT_AES_CODE is not set for this run";
    const int chosen = select_cipher_code(read_cpu_report());
    choose_cipher_code_of_run();
    EXPECT_EQ(chosen, std::atoi(expected));
}

// The run on the table code (AESMODULE_TEST_AES_CODE=tables) is on it.
TEST(CipherCodeChoice, RunIsOnTheCodeItNames)
{
    const char *code = std::getenv("AESMODULE_TEST_AES_CODE");
    if (code == nullptr)
        GTEST_SKIP() << "this run takes the code chosen as at load";
    EXPECT_STREQ(code, "tables");
    EXPECT_FALSE(aes_in_hardware());
}

// Round key r of each direction as the code chosen reads it: for the
// tables the words as integers, for the instructions the 16 bytes at word
// 4r in FIPS-197 order (FIPS-197 Appendix A.3's key and the equivalent
// inverse cipher's schedule from the reference model).
TEST(CipherCodeChoice, ScheduleIsInTheByteOrderOfTheCodeChosen)
{
    const std::vector<uint8_t> key =
        from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const std::vector<uint32_t> ek = ref::expand_key(key, 60);
    std::vector<uint32_t> dk(60);
    for (size_t j = 0; j <= 14; ++j)
        for (size_t m = 0; m < 4; ++m) {
            const uint32_t e = ek[4 * (14 - j) + m];
            dk[4 * j + m] = j == 0 || j == 14 ? e : ref::inv_mix_column(e);
        }
    for (const cipher_code &code : cipher_codes_here()) {
        const chosen_cipher_code chosen(code);
        ASSERT_EQ(set_cipher_key(key.data(), 256), 1);
        for (size_t i = 0; i < 60; ++i) {
            uint8_t expected_e[4], expected_d[4];
            if (code.hardware) {
                for (size_t b = 0; b < 4; ++b) {
                    expected_e[b] = static_cast<uint8_t>(ek[i] >> (24 - 8 * b));
                    expected_d[b] = static_cast<uint8_t>(dk[i] >> (24 - 8 * b));
                }
            } else {
                std::memcpy(expected_e, &ek[i], 4);
                std::memcpy(expected_d, &dk[i], 4);
            }
            EXPECT_EQ(std::memcmp(&module_key.encrypt_keys[i], expected_e, 4), 0)
                << code.name << ", encryption word " << i;
            EXPECT_EQ(std::memcmp(&module_key.decrypt_keys[i], expected_d, 4), 0)
                << code.name << ", decryption word " << i;
        }
    }
}

} // namespace
