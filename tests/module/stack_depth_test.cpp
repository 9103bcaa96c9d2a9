// SPDX-License-Identifier: Apache-2.0
// How deep the module's own work reaches below the frame that calls it,
// against how deep the wipe that the same frame calls next zeroes. Each
// piece of work an exported call (or start-up) runs under the lock is
// called here directly, from one frame of the test, on a thread stack that
// the test has painted: the deepest byte that is no longer paint tells how
// far the work's frames reached below that frame's stack pointer. The wipe
// is measured the same way, from the same frame. The work must reach no
// deeper than the depth the module declares for its wipe (and so on every
// target the depths were measured on the same objects as the library is
// built from), the wipe must reach at least as deep as the work, and after
// work and wipe the stack must hold no key material. glibc's lock and
// unlock, which the exported calls wrap around the work, are not measured:
// their frames never see a key word. Start-up works on a key only from the
// AES known-answer test on (the SHA-512 known answer and the integrity check
// before it hash public bytes), and its wipe reaches only as deep as that
// work; the whole start-up's reach is held to the stack that the public
// header states a load needs.
#include "painted_stack.h"

#include "arch/capability.h"
#include "cipher/cipher.h"
#include "module/module.h"
#include "module/stack_wipe.h"
#include "selftest/selftest.h"

#include "aesmodule.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the steps work on: set by each case before it runs them.
std::vector<uint8_t> case_key;
uint8_t case_block[16];

enum class work { set_key, encrypt, decrypt, start_up, wipe_key_context, exported_calls, plant };

// The binary links test_cipher_vector wrapped: while repaint_from holds the
// painted stack's lowest address, the wrapper paints the stack below its
// frame again before the real test runs, and afterwards finds the deepest
// byte the test wrote, so that only the AES known-answer test's frames (the
// test, the key schedule, the blocks) count, not those of the integrity
// check before it or of the verdict line printed after it. The wrapper
// paints and reads with its own loads and stores, no call below its frame,
// and leaves the 128 bytes under its stack pointer alone (x86-64's red
// zone). Its own frame makes the depth measured a little larger than the
// library's, never smaller.
uintptr_t repaint_from = 0;
uintptr_t deepest_in_cipher_test = 0;
int repaints = 0;
constexpr uint64_t paint_word = 0x0101010101010101u * stack_paint;

} // namespace

extern "C" int __real__Z18test_cipher_vectorv();
extern "C" __attribute__((noinline, no_sanitize_address, no_sanitize_thread)) int
__wrap__Z18test_cipher_vectorv()
{
    if (repaint_from == 0)
        return __real__Z18test_cipher_vectorv();
    const uintptr_t top = (current_stack_pointer() - 128) & ~uintptr_t{7};
    for (uintptr_t at = repaint_from; at < top; at += 8)
        *reinterpret_cast<volatile uint64_t *>(at) = paint_word;
    const int result = __real__Z18test_cipher_vectorv();
    uintptr_t at = repaint_from;
    while (at < top && *reinterpret_cast<const volatile uint8_t *>(at) == stack_paint)
        ++at;
    deepest_in_cipher_test = at;
    ++repaints;
    return result;
}

namespace {

// Four key bytes copied every 16 bytes of a 512-byte frame: the control,
// which the measurement and the search must both see.
constexpr size_t planted_depth = 512;

[[gnu::noinline]] void plant_key_bytes()
{
    uint8_t copy[planted_depth];
    for (size_t at = 0; at < planted_depth; at += 16)
        for (size_t i = 0; i < 16; ++i)
            copy[at + i] = i < 4 ? case_key[i] : 0;
    __asm__ __volatile__("" : : "r"(copy) : "memory");
}

// Records the stack pointer, then makes the work's calls and (with
// then_wipe) its wipe, or the wipe alone, from this one frame, as the
// exported functions and the load hook do: direct calls with the same
// arguments, the block wipe inline where it is inline there.
[[gnu::noinline]] void call_from_one_frame(work w, bool do_work, bool do_wipe, uintptr_t *sp)
{
    *sp = current_stack_pointer();
    switch (w) {
    case work::set_key:
        if (do_work)
            set_cipher_key(case_key.data(), static_cast<int32_t>(case_key.size() * 8));
        if (do_wipe)
            wipe_key_stack();
        break;
    // The block functions chosen as at load: after the CPU's AES
    // instructions the exported calls wipe nothing (they use no stack).
    case work::encrypt:
        if (do_work)
            (aes_in_hardware() ? encrypt_with_hw : encrypt_with_key)(case_block, *active_key);
        if (do_wipe && !aes_in_hardware())
            wipe_block_stack();
        break;
    case work::decrypt:
        if (do_work)
            (aes_in_hardware() ? decrypt_with_hw : decrypt_with_key)(case_block, *active_key);
        if (do_wipe && !aes_in_hardware())
            wipe_block_stack();
        break;
    case work::start_up:
        // What the load hook runs under the lock before its wipe.
        if (do_work) {
            prepare_cipher();
            run_self_tests(AESMODULE_LIBRARY_PATH);
            set_cipher_key(nullptr, 0);
        }
        if (do_wipe)
            wipe_start_up_stack();
        break;
    case work::wipe_key_context:
        // The load hook's wipe of the key that the AES test left loaded.
        if (do_work)
            set_cipher_key(nullptr, 0);
        if (do_wipe)
            wipe_start_up_stack();
        break;
    case work::exported_calls:
        // Each exported function once, as a host calls them, the lock and
        // the wipes included.
        if (do_work) {
            fips_setkey(case_key.data(), static_cast<int32_t>(case_key.size() * 8));
            fips_encrypt(case_block, 16);
            fips_decrypt(case_block, 16);
            fips_getstatus();
            fips_setkey(nullptr, 0);
        }
        break;
    case work::plant:
        if (do_work)
            plant_key_bytes();
        break;
    }
    // Not a tail call: the calls run below this frame.
    __asm__ __volatile__("" : : : "memory");
}

struct depth_case {
    const char *name;
    work what;
    size_t declared;   // the bytes the module's wipe for this work zeroes (blocks: the tables')
    size_t key_bytes;  // of the key the work uses (0: the start-up test key)
    bool from_cipher_test = false;  // start-up: measured from the AES test on
};

void PrintTo(const depth_case &c, std::ostream *os)
{
    *os << c.name;
}

const depth_case depth_cases[] = {
    {"set_key_128", work::set_key, stack_wipe::key_wipe_depth, 16},
    {"set_key_192", work::set_key, stack_wipe::key_wipe_depth, 24},
    {"set_key_256", work::set_key, stack_wipe::key_wipe_depth, 32},
    {"encrypt_128", work::encrypt, stack_wipe::block_wipe_depth, 16},
    {"encrypt_192", work::encrypt, stack_wipe::block_wipe_depth, 24},
    {"encrypt_256", work::encrypt, stack_wipe::block_wipe_depth, 32},
    {"decrypt_128", work::decrypt, stack_wipe::block_wipe_depth, 16},
    {"decrypt_192", work::decrypt, stack_wipe::block_wipe_depth, 24},
    {"decrypt_256", work::decrypt, stack_wipe::block_wipe_depth, 32},
    {"start_up", work::start_up, stack_wipe::start_up_wipe_depth, 0, true},
    {"start_up_key_context_wipe", work::wipe_key_context, stack_wipe::start_up_wipe_depth, 32},
};

struct measured {
    size_t depth = 0;  // bytes below the calling frame's stack pointer
    std::vector<std::string> hits;
};

measured run_on_painted_stack(work w, bool do_work, bool do_wipe, const std::vector<secret> &secrets,
                              bool from_cipher_test = false)
{
    painted_stack stack;
    measured m;
    uintptr_t sp = 0;
    repaint_from = from_cipher_test ? stack.lowest() : 0;
    deepest_in_cipher_test = 0;
    repaints = 0;
    stack.run([&] { call_from_one_frame(w, do_work, do_wipe, &sp); },
              [&] {
                  const uintptr_t deepest = from_cipher_test ? deepest_in_cipher_test : stack.deepest_written();
                  m.depth = sp > deepest ? sp - deepest : 0;
                  m.hits = stack.find(secrets);
              });
    if (from_cipher_test) {
        EXPECT_EQ(repaints, 1) << "the AES known-answer test did not run once on the painted stack";
    }
    repaint_from = 0;
    return m;
}

class StackDepth : public testing::TestWithParam<depth_case> {
protected:
    void SetUp() override
    {
        prepare_cipher();
        const depth_case &c = GetParam();
        if (c.key_bytes != 0) {
            case_key = test_key(c.key_bytes, static_cast<uint32_t>(c.key_bytes) * 7 + 3);
            secrets = secrets_of("key", case_key);
            if (c.what != work::set_key) {
                ASSERT_EQ(set_cipher_key(case_key.data(), static_cast<int32_t>(c.key_bytes * 8)), 1);
            }
        } else {
            const uint8_t *plain;
            const uint8_t *cipher;
            const uint8_t *key;
            int32_t plain_len;
            int32_t cipher_len;
            uint32_t key_len;
            get_cipher_vector(&plain, &plain_len, &cipher, &cipher_len, &key, &key_len);
            secrets = secrets_of("start-up test key", std::vector<uint8_t>(key, key + key_len));
        }
        for (size_t i = 0; i < sizeof case_block; ++i)
            case_block[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
    }

    std::vector<secret> secrets;
};

// The work reaches no deeper than the module's wipe after it zeroes, and
// the wipe, called from the same frame, reaches at least as deep.
TEST_P(StackDepth, WipeCoversTheWork)
{
    const depth_case &c = GetParam();
    const measured by_work = run_on_painted_stack(c.what, true, false, secrets, c.from_cipher_test);
    if (c.what == work::start_up) {
        ASSERT_EQ(get_module_state(), STATE_OPERATIONAL) << "the self-tests did not all run";
    }
    const bool block = c.what == work::encrypt || c.what == work::decrypt;
    if (block && aes_in_hardware()) {
        // The CPU's AES instructions, after which the exported calls wipe
        // nothing: below the calling frame (as it is without any call) they
        // write the call's return address at most, where the call instruction
        // stores one (x86-64).
        // Unoptimised and sanitizer builds spill the two pointer arguments
        // (no key material: NoKeyMaterialAfterTheWipe checks that).
        const measured by_frame = run_on_painted_stack(c.what, false, false, secrets);
        std::printf("%s: the work reaches %zu bytes below the calling frame, the frame alone %zu\n", c.name,
                    by_work.depth, by_frame.depth);
#if defined(__OPTIMIZE__) && !defined(AESMODULE_ADDRESS_SANITIZER) && !defined(AESMODULE_THREAD_SANITIZER)
        const size_t return_address = AESMODULE_ARCH_X86_64 ? sizeof(void *) : 0;
        EXPECT_LE(by_work.depth, by_frame.depth + return_address)
            << c.name << " on the CPU's AES instructions writes the stack below its caller's frame";
#endif
        return;
    }
    const measured by_wipe = run_on_painted_stack(c.what, false, true, secrets);
    std::printf("%s: the work reaches %zu bytes below the calling frame, the wipe %zu (declared %zu)\n",
                c.name, by_work.depth, by_wipe.depth, c.declared);
    EXPECT_LE(by_work.depth, c.declared)
        << c.name << " reaches " << by_work.depth << " bytes below its caller's frame; its wipe is declared "
        << c.declared << " bytes deep";
    EXPECT_GE(by_wipe.depth, by_work.depth)
        << c.name << " reaches " << by_work.depth << " bytes below its caller's frame; its wipe zeroes only "
        << by_wipe.depth;
}

// After the work and its wipe, called from one frame, no key material is
// left on the stack.
TEST_P(StackDepth, NoKeyMaterialAfterTheWipe)
{
    const depth_case &c = GetParam();
    const measured m = run_on_painted_stack(c.what, true, true, secrets);
    EXPECT_TRUE(m.hits.empty()) << m.hits.size() << " pieces of key material on the stack after "
                                << c.name << " and its wipe:\n"
                                << describe_hits(m.hits);
}

// The stack that include/aesmodule.h states the library needs of its
// callers: the whole start-up (the tables, every self-test, the key
// context's wipe and the stack wipe) below the load hook's caller, besides
// the loader's own frames, and each exported call below its caller's
// frame. Sanitizer builds are test builds with frames many times larger,
// which no host gets.
constexpr size_t stated_start_up_stack = 4096;
constexpr size_t stated_call_stack = 1024;

TEST(StackNeed, StartUpAndEachCallWithinTheStatedStack)
{
#if defined(AESMODULE_ADDRESS_SANITIZER) || defined(AESMODULE_THREAD_SANITIZER)
    GTEST_SKIP() << "a sanitizer build's frames are not those of the library as shipped";
#endif
    prepare_cipher();
    const measured start_up = run_on_painted_stack(work::start_up, true, true, {});
    pthread_mutex_lock(&module_lock);
    const int32_t state = get_module_state();
    pthread_mutex_unlock(&module_lock);
    ASSERT_EQ(state, STATE_OPERATIONAL) << "the self-tests did not all run";
    case_key = test_key(32, 5);
    const measured calls = run_on_painted_stack(work::exported_calls, true, false, {});
    std::printf("start-up: %zu bytes below the calling frame (stated %zu); the exported calls: %zu (stated %zu)\n",
                start_up.depth, stated_start_up_stack, calls.depth, stated_call_stack);
    EXPECT_LE(start_up.depth, stated_start_up_stack);
    EXPECT_GT(calls.depth, 0u) << "the exported calls left no trace on the painted stack";
    EXPECT_LE(calls.depth, stated_call_stack);
}

INSTANTIATE_TEST_SUITE_P(Work, StackDepth, testing::ValuesIn(depth_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The control: key bytes planted on purpose, in a frame of known size, are
// measured at least that deep and found by the search.
TEST(StackDepthControl, MeasuresAndFindsPlantedKeyBytes)
{
    case_key = test_key(32, 77);
    const std::vector<secret> secrets = secrets_of("key", case_key);
    const measured m = run_on_painted_stack(work::plant, true, true, secrets);
    EXPECT_GE(m.depth, planted_depth);
    size_t copies = 0;
    for (const std::string &hit : m.hits)
        copies += hit.find("key bytes 0..3") != std::string::npos ? 1 : 0;
    EXPECT_EQ(copies, planted_depth / 16) << describe_hits(m.hits);
}

} // namespace
