// SPDX-License-Identifier: Apache-2.0
// Many threads calling the real library's exported functions at once: key
// loads of all three sizes, wipes, refused loads, encryptions, decryptions
// and status queries, mixed at random. Whatever interleaving happens, every
// block that comes back transformed must be the AES of its input under one
// whole key of the set, and every refused call must leave its block as it
// was. A block transformed under a half-replaced or half-wiped key schedule,
// a torn round count, or a transform without the lock shows up as a block
// that matches no key.
//
// The oracle is the independent reference AES (tests/support), run before
// the threads start on a fixed pool of input blocks under every key of the
// set; the threads only look results up.
//
// AESMODULE_STRESS_CALLS sets the calls per thread (20000 unless set; the
// cross builds run fewer under the emulator); AESMODULE_STRESS_SEED replays
// a run (the seed is printed).
#include "hex.h"
#include "support/loaded_module.h"
#include "support/reference_aes.h"

#include <gtest/gtest.h>


#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using block = std::array<uint8_t, 16>;

constexpr int thread_count = 8;
constexpr size_t pool_size = 64;

// The key set: two keys of each size. The first of each size is the
// FIPS-197 Appendix C key; the second is derived from it byte by byte.
std::vector<std::vector<uint8_t>> key_set()
{
    std::vector<std::vector<uint8_t>> keys;
    for (const char *hex : {"000102030405060708090a0b0c0d0e0f",
                            "000102030405060708090a0b0c0d0e0f1011121314151617",
                            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"}) {
        std::vector<uint8_t> key = from_hex(hex);
        keys.push_back(key);
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<uint8_t>(key[i] * 29 + 0xA5);
        keys.push_back(key);
    }
    return keys;
}

long environment_number(const char *name, long fallback)
{
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 0);
    return *end == '\0' && value > 0 ? value : fallback;
}

// What each thread saw, reported by the main thread afterwards.
struct thread_report {
    long calls[7] = {};
    long refused_transforms = 0;
    long failures = 0;
    std::vector<std::string> first_failures;

    void fail(const std::string &what)
    {
        if (failures++ < 5)
            first_failures.push_back(what);
    }
};

const char *const op_names[7] = {"setkey", "wipe", "bad length setkey", "encrypt",
                                 "decrypt", "status", "encrypt bad length"};

std::string call_name(long n, int op)
{
    return "call " + std::to_string(n) + " (" + op_names[op] + ")";
}

TEST(Stress, MixedCallsFromEightThreadsSeeOnlyWholeKeys)
{
    const loaded_module lib = load_module(AESMODULE_LIBRARY_PATH);
    ASSERT_FALSE(testing::Test::HasFailure());
    ASSERT_EQ(lib.getstatus(), 0) << "start-up did not pass";

    const std::vector<std::vector<uint8_t>> keys = key_set();
    const long calls = environment_number("AESMODULE_STRESS_CALLS", 20000);
    const auto seed = static_cast<uint64_t>(
        environment_number("AESMODULE_STRESS_SEED", static_cast<long>(std::random_device{}() & 0x7fffffff)));
    std::printf("stress: %d threads x %ld calls, AESMODULE_STRESS_SEED=%llu\n", thread_count, calls,
                static_cast<unsigned long long>(seed));

    // Input blocks and, for each, its encryption and decryption under every
    // key of the set.
    std::mt19937_64 pool_rng(seed);
    std::vector<block> pool(pool_size);
    for (block &b : pool)
        for (uint8_t &byte : b)
            byte = static_cast<uint8_t>(pool_rng());
    std::vector<std::vector<block>> encrypted(pool_size), decrypted(pool_size);
    for (size_t i = 0; i < pool_size; ++i)
        for (const auto &key : keys) {
            encrypted[i].push_back(ref::encrypt(pool[i], key));
            decrypted[i].push_back(ref::decrypt(pool[i], key));
        }

    std::vector<thread_report> reports(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            thread_report &report = reports[static_cast<size_t>(t)];
            std::mt19937_64 rng(seed + 1 + static_cast<uint64_t>(t));
            // The block sits at a varying offset: any alignment is allowed.
            uint8_t buffer[32];
            for (long n = 0; n < calls; ++n) {
                const unsigned pick = static_cast<unsigned>(rng() % 100);
                const int op = pick < 14 ? 0 : pick < 18 ? 1 : pick < 20 ? 2 : pick < 55 ? 3
                             : pick < 90 ? 4 : pick < 97 ? 5 : 6;
                ++report.calls[op];
                switch (op) {
                case 0: {
                    const auto &key = keys[rng() % keys.size()];
                    const auto bits = static_cast<int32_t>(key.size() * 8);
                    if (const int32_t r = lib.setkey(key.data(), bits); r != 1)
                        report.fail(call_name(n, op) + ": result " + std::to_string(r));
                    break;
                }
                case 1:
                    if (const int32_t r = lib.setkey(nullptr, 0); r != 0)
                        report.fail(call_name(n, op) + ": result " + std::to_string(r));
                    break;
                case 2:
                    if (const int32_t r = lib.setkey(keys[0].data(), 64); r != -1)
                        report.fail(call_name(n, op) + ": result " + std::to_string(r));
                    break;
                case 3:
                case 4:
                case 6: {
                    const size_t i = rng() % pool_size;
                    uint8_t *at = buffer + rng() % 16;
                    std::memcpy(at, pool[i].data(), 16);
                    const bool forward = op != 4;
                    const int32_t len = op == 6 ? 15 : 16;
                    const int32_t r = forward ? lib.encrypt(at, len) : lib.decrypt(at, len);
                    block out;
                    std::memcpy(out.data(), at, 16);
                    if (r == -1) {
                        ++report.refused_transforms;
                        if (out != pool[i])
                            report.fail(call_name(n, op) + ": refused, but the block changed to " +
                                        to_hex(out.data(), 16));
                    } else if (r != 1 || op == 6) {
                        report.fail(call_name(n, op) + ": result " + std::to_string(r));
                    } else {
                        const std::vector<block> &expected = forward ? encrypted[i] : decrypted[i];
                        bool whole_key = false;
                        for (const block &e : expected)
                            whole_key = whole_key || e == out;
                        if (!whole_key)
                            report.fail(call_name(n, op) + ": " + to_hex(pool[i].data(), 16) + " gave " +
                                        to_hex(out.data(), 16) + ", which no key of the set gives");
                    }
                    break;
                }
                case 5:
                    if (const int32_t r = lib.getstatus(); r != 0 && r != 1)
                        report.fail(call_name(n, op) + ": status " + std::to_string(r));
                    break;
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();

    long transforms = 0;
    long refused = 0;
    for (int t = 0; t < thread_count; ++t) {
        const thread_report &report = reports[static_cast<size_t>(t)];
        EXPECT_EQ(report.failures, 0) << "thread " << t << ", first failures:\n  "
                                      << testing::PrintToString(report.first_failures);
        transforms += report.calls[3] + report.calls[4];
        refused += report.refused_transforms - report.calls[6];
    }
    // The mix loads a key far more often than it wipes one, so about two
    // thirds of the transforms find a key; a run in which most of them are
    // refused would test little.
    EXPECT_GT(transforms - refused, transforms / 3) << refused << " of " << transforms << " refused";

    // Afterwards the module still answers as one whole: load, use, wipe.
    const int32_t status = lib.getstatus();
    EXPECT_TRUE(status == 0 || status == 1) << status;
    ASSERT_EQ(lib.setkey(keys[5].data(), 256), 1);
    block b = pool[0];
    EXPECT_EQ(lib.encrypt(b.data(), 16), 1);
    EXPECT_EQ(b, encrypted[0][5]);
    EXPECT_EQ(lib.setkey(nullptr, 0), 0);
    EXPECT_EQ(lib.getstatus(), 0);
    b = pool[0];
    EXPECT_EQ(lib.encrypt(b.data(), 16), -1);
    EXPECT_EQ(b, pool[0]);
}

} // namespace
