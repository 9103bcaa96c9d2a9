// SPDX-License-Identifier: Apache-2.0
// Key material left on the stack. Each call of the real library runs on a
// thread whose whole stack the test has painted with a pattern; once the
// call has returned, the test searches that stack for every word of the key
// schedules involved (as native integers and in byte order, at any byte
// offset) and every four consecutive key bytes. Nothing may be found: not
// after start-up (the AES known-answer key), not after any exported call,
// not after unload. The binary is bound at load, so that nothing running on
// the thread between the call and the search (a lazy-binding stub saves the
// vector registers on the stack) can overwrite what the call left.
#include "painted_stack.h"
#include "selftest/selftest.h"
#include "support/child.h"
#include "support/loaded_module.h"

#include "aesmodule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// Copies four key bytes onto its own stack frame, every 128 bytes of a
// 4 KiB area: what the search must find, at each depth where the frames of
// the calls under test lie.
constexpr size_t planted_area = 4096;
constexpr size_t planted_every = 128;

[[gnu::noinline]] void leave_key_bytes(const uint8_t *key)
{
    uint8_t copy[planted_area];
    for (size_t at = 0; at < planted_area; at += planted_every)
        for (size_t i = 0; i < 4; ++i)
            copy[at + i] = key[i];
    // The stores must happen although nothing reads the copy.
    __asm__ __volatile__("" : : "r"(copy) : "memory");
}

// The search finds what is there: every copy of key bytes planted on the
// stack. Whatever runs on the thread after the planting must leave them
// alone, or it could as well cover up what a call left: the test binary is
// bound at load (no lazy-binding stub saves registers over them).
TEST(StackResidue, SearchFindsKeyMaterialLeftOnTheStack)
{
    const std::vector<uint8_t> key = test_key(32, 1);
    const std::vector<secret> secrets = secrets_of("key", key);
    painted_stack stack;
    std::vector<std::string> hits;
    stack.run([&] { leave_key_bytes(key.data() + 8); }, [&] { hits = stack.find(secrets); });
    // On a big-endian machine the same four bytes are also a schedule word.
    size_t copies = 0;
    for (const std::string &hit : hits)
        copies += hit.find("key bytes 8..11") != std::string::npos ? 1 : 0;
    EXPECT_EQ(copies, planted_area / planted_every)
        << "the search missed copies of four key bytes planted on the stack:\n"
        << describe_hits(hits);
}

// What a case does on the painted stack; everything before it (start-up,
// loading the key) happens on the thread's ordinary stack.
enum class action { start_up, set_key, set_key_over_another, encrypt, decrypt, get_status, wipe, unload };

struct residue_case {
    const char *name;
    action what;
    size_t key_bytes;  // of the host key; 0 for none
};

void PrintTo(const residue_case &c, std::ostream *os)
{
    *os << c.name;
}

const residue_case residue_cases[] = {
    {"start_up", action::start_up, 0},
    {"set_key_128", action::set_key, 16},
    {"set_key_192", action::set_key, 24},
    {"set_key_256", action::set_key, 32},
    {"set_key_128_over_256", action::set_key_over_another, 16},
    {"set_key_192_over_256", action::set_key_over_another, 24},
    {"encrypt_128", action::encrypt, 16},
    {"encrypt_192", action::encrypt, 24},
    {"encrypt_256", action::encrypt, 32},
    {"decrypt_128", action::decrypt, 16},
    {"decrypt_192", action::decrypt, 24},
    {"decrypt_256", action::decrypt, 32},
    {"get_status_256", action::get_status, 32},
    {"wipe_256", action::wipe, 32},
    {"unload_128", action::unload, 16},
    {"unload_256", action::unload, 32},
};

class StackResidueOfCall : public testing::TestWithParam<residue_case> {};

TEST_P(StackResidueOfCall, LeavesNoKeyMaterial)
{
    const residue_case &c = GetParam();
    const uint8_t *plain;
    const uint8_t *cipher;
    const uint8_t *vector_key;
    int32_t plain_len;
    int32_t cipher_len;
    uint32_t vector_key_len;
    get_cipher_vector(&plain, &plain_len, &cipher, &cipher_len, &vector_key, &vector_key_len);
    std::vector<secret> secrets =
        secrets_of("start-up test key", std::vector<uint8_t>(vector_key, vector_key + vector_key_len));

    const std::vector<uint8_t> key = test_key(c.key_bytes, static_cast<uint32_t>(c.key_bytes) * 31 + 5);
    const std::vector<uint8_t> other = test_key(32, 99);
    const auto bits = static_cast<int32_t>(c.key_bytes * 8);
    if (c.key_bytes != 0) {
        const std::vector<secret> more = secrets_of("host key", key);
        secrets.insert(secrets.end(), more.begin(), more.end());
    }
    if (c.what == action::set_key_over_another) {
        const std::vector<secret> more = secrets_of("earlier key", other);
        secrets.insert(secrets.end(), more.begin(), more.end());
    }

    const child_result r = run_in_child([&] {
        loaded_module m;
        if (c.what != action::start_up) {
            m = load_module(AESMODULE_LIBRARY_PATH);
            if (testing::Test::HasFailure())
                return;
            const uint8_t *first = c.what == action::set_key_over_another ? other.data() : key.data();
            const int32_t first_bits = c.what == action::set_key_over_another ? 256 : bits;
            if (c.what != action::set_key) {
                ASSERT_EQ(m.setkey(first, first_bits), 1);
            }
        }
        // Not 1, 2, 3, ...: the start-up test key is the bytes 0 to 31.
        std::vector<uint8_t> data = test_key(16, 4242);
        uint8_t *block = data.data();
        const auto call = [&] {
            switch (c.what) {
            case action::start_up: m = load_module(AESMODULE_LIBRARY_PATH); break;
            case action::set_key:
            case action::set_key_over_another: EXPECT_EQ(m.setkey(key.data(), bits), 1); break;
            case action::encrypt: EXPECT_EQ(m.encrypt(block, 16), 1); break;
            case action::decrypt: EXPECT_EQ(m.decrypt(block, 16), 1); break;
            case action::get_status: EXPECT_EQ(m.getstatus(), 1); break;
            case action::wipe: EXPECT_EQ(m.setkey(nullptr, 0), 0); break;
            case action::unload: EXPECT_EQ(dlclose(m.handle), 0); break;
            }
        };
        painted_stack stack;
        std::vector<std::string> hits;
        size_t depth = 0;
        stack.run(call, [&] {
            hits = stack.find(secrets);
            depth = stack.depth_used();
        });
        EXPECT_TRUE(hits.empty()) << hits.size() << " pieces of key material on the stack, "
                                  << depth << " bytes of it used:\n"
                                  << describe_hits(hits);
    });
    EXPECT_CHILD_PASSED(r);
}

INSTANTIATE_TEST_SUITE_P(Calls, StackResidueOfCall, testing::ValuesIn(residue_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
