// SPDX-License-Identifier: Apache-2.0
// Key material left in the vector registers. Each call of the real library
// is made with every vector register painted; once it has returned, every
// vector register is stored and searched for every word of the key
// schedules involved (native byte order and FIPS-197's, any byte offset)
// and every four consecutive key bytes. Nothing may be found: the AES
// instruction path holds round keys in vector registers, and the table path
// and start-up must not leave any there either. The binary and the library
// are bound at load: no lazy-binding stub runs between the call and the
// capture.
#include "painted_stack.h"
#include "selftest/selftest.h"
#include "support/child.h"
#include "support/loaded_module.h"
#include "support/vectors.h"
#include "vector_capture.h"

#include "aesmodule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t paint[16] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0,
                           0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};

// Every secret found within one register, named with the register.
std::vector<std::string> find_in_registers(const vector_capture &c, const std::vector<secret> &secrets)
{
    std::vector<std::string> hits;
    for (size_t reg = 0; reg * 16 < c.registers.size(); ++reg) {
        const uint8_t *r = c.registers.data() + 16 * reg;
        for (const secret &s : secrets)
            for (size_t at = 0; at + s.bytes.size() <= 16; ++at)
                if (std::memcmp(r + at, s.bytes.data(), s.bytes.size()) == 0)
                    hits.push_back(s.what + " in vector register " + std::to_string(reg) +
                                   ", byte " + std::to_string(at));
    }
    return hits;
}

// Loads sixteen bytes into a vector register and leaves them there.
[[gnu::noinline]] uintptr_t leave_in_vector_register([[maybe_unused]] uintptr_t bytes, uintptr_t)
{
#if defined(__x86_64__)
    __asm__ __volatile__("movdqu (%0), %%xmm9" : : "r"(bytes) : "xmm9", "memory");
#elif defined(__aarch64__)
    __asm__ __volatile__("ld1 {v20.16b}, [%0]" : : "r"(bytes) : "v20", "memory");
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    __asm__ __volatile__("vldmia %0, {d2-d3}" : : "r"(bytes) : "d2", "d3", "memory");
#endif
    return 0;
}

class RegisterResidue : public testing::Test {
protected:
    void SetUp() override
    {
        if (!vector_capture_available())
            GTEST_SKIP() << "no capture of the vector registers on this target or CPU";
    }
};

// The search finds what is there: key bytes loaded into a vector register
// by the captured call, and none of the paint around them.
TEST_F(RegisterResidue, SearchFindsKeyBytesLeftInAVectorRegister)
{
    const std::vector<uint8_t> key = test_key(32, 7);
    const vector_capture c = call_capturing_vectors(
        leave_in_vector_register, reinterpret_cast<uintptr_t>(key.data() + 16), 0, paint);
    const std::vector<std::string> hits = find_in_registers(c, secrets_of("key", key));
    size_t key_byte_runs = 0;
    for (const std::string &hit : hits)
        key_byte_runs += hit.find("key bytes") != std::string::npos ? 1 : 0;
    // Runs 16..19 to 28..31 of the key: thirteen, all in one register.
    EXPECT_EQ(key_byte_runs, 13u) << describe_hits(hits);
    size_t painted = 0;
    for (size_t i = 0; i < c.registers.size(); i += 16)
        painted += std::memcmp(c.registers.data() + i, paint, 16) == 0 ? 1 : 0;
    // Only the one register the call wrote (and on x86-64 and ARM, none the
    // call's own code wrote besides it) differs from the paint.
    EXPECT_GE(painted, c.registers.size() / 16 - 2);
}

enum class action { start_up, set_key, encrypt, decrypt };

struct register_case {
    const char *name;
    action what;
    size_t key_bytes;
};

void PrintTo(const register_case &c, std::ostream *os)
{
    *os << c.name;
}

const register_case register_cases[] = {
    {"start_up", action::start_up, 0},
    {"set_key_128", action::set_key, 16},
    {"set_key_192", action::set_key, 24},
    {"set_key_256", action::set_key, 32},
    {"encrypt_128", action::encrypt, 16},
    {"encrypt_192", action::encrypt, 24},
    {"encrypt_256", action::encrypt, 32},
    {"decrypt_128", action::decrypt, 16},
    {"decrypt_192", action::decrypt, 24},
    {"decrypt_256", action::decrypt, 32},
};

class RegisterResidueOfCall : public testing::TestWithParam<register_case> {
protected:
    void SetUp() override
    {
        if (!vector_capture_available())
            GTEST_SKIP() << "no capture of the vector registers on this target or CPU";
    }
};

// The start-up test key is no secret: it lies in the library file, which the
// integrity check hashes, and the SHA-512 code leaves pieces of the file in
// vector registers, its words byte-swapped. Of that key only what the key
// schedule derives is searched for: every secret that is not four
// consecutive key bytes, forwards or backwards.
std::vector<secret> derived_only(const std::vector<secret> &secrets, const std::vector<uint8_t> &key)
{
    std::vector<secret> kept;
    for (const secret &s : secrets) {
        bool in_key = false;
        for (size_t i = 0; i + 4 <= key.size() && !in_key; ++i) {
            const uint8_t *k = key.data() + i;
            in_key = std::equal(k, k + 4, s.bytes.begin()) || std::equal(k, k + 4, s.bytes.rbegin());
        }
        if (!in_key)
            kept.push_back(s);
    }
    return kept;
}

// An exported function called as the capture calls: every argument and the
// result in a register, on each target the capture exists for.
template <typename F> captured_function as_captured(F *fn)
{
    return reinterpret_cast<captured_function>(reinterpret_cast<void (*)()>(fn));
}

uintptr_t open_library(uintptr_t path, uintptr_t)
{
    return reinterpret_cast<uintptr_t>(dlopen(reinterpret_cast<const char *>(path), RTLD_NOW | RTLD_LOCAL));
}

TEST_P(RegisterResidueOfCall, LeavesNoKeyMaterial)
{
    const register_case &c = GetParam();
    const cipher_vector_pieces v = fetch_cipher_vector();
    std::vector<secret> secrets = derived_only(
        secrets_of("start-up test key", std::vector<uint8_t>(v.key, v.key + v.key_len)),
        std::vector<uint8_t>(v.key, v.key + v.key_len));
    const std::vector<uint8_t> key = test_key(c.key_bytes, static_cast<uint32_t>(c.key_bytes) * 17 + 3);
    if (c.key_bytes != 0) {
        const std::vector<secret> more = secrets_of("host key", key);
        secrets.insert(secrets.end(), more.begin(), more.end());
    }
    const auto bits = static_cast<uintptr_t>(c.key_bytes * 8);

    const child_result r = run_in_child([&] {
        loaded_module m;
        if (c.what != action::start_up) {
            m = load_module(AESMODULE_LIBRARY_PATH);
            if (testing::Test::HasFailure())
                return;
            if (c.what != action::set_key) {
                ASSERT_EQ(m.setkey(key.data(), static_cast<int32_t>(bits)), 1);
            }
        }
        std::vector<uint8_t> block = test_key(16, 4242);
        const auto data = reinterpret_cast<uintptr_t>(block.data());
        vector_capture captured;
        switch (c.what) {
        case action::start_up:
            captured = call_capturing_vectors(open_library, reinterpret_cast<uintptr_t>(AESMODULE_LIBRARY_PATH),
                                              0, paint);
            ASSERT_NE(captured.result, 0u) << dlerror();
            break;
        case action::set_key:
            captured = call_capturing_vectors(as_captured(m.setkey),
                                              reinterpret_cast<uintptr_t>(key.data()), bits, paint);
            break;
        case action::encrypt:
            captured = call_capturing_vectors(as_captured(m.encrypt), data, 16, paint);
            break;
        case action::decrypt:
            captured = call_capturing_vectors(as_captured(m.decrypt), data, 16, paint);
            break;
        }
        if (c.what != action::start_up) {
            EXPECT_EQ(static_cast<int32_t>(captured.result), 1);
        }
        const std::vector<std::string> hits = find_in_registers(captured, secrets);
        EXPECT_TRUE(hits.empty()) << hits.size() << " pieces of key material in vector registers:\n"
                                  << describe_hits(hits);
    });
    EXPECT_CHILD_PASSED(r);
}

INSTANTIATE_TEST_SUITE_P(Calls, RegisterResidueOfCall, testing::ValuesIn(register_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
