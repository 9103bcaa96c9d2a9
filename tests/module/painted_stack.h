// SPDX-License-Identifier: Apache-2.0
// A thread stack that a test paints with a pattern before running a piece
// of work on it, so that afterwards it can tell how deep the work wrote and
// search what the work left there for key material.
#ifndef AESMODULE_TESTS_PAINTED_STACK_H
#define AESMODULE_TESTS_PAINTED_STACK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ThreadSanitizer wants nearly 1 MiB for a thread it runs.
constexpr size_t painted_stack_size = 2 * 1024 * 1024;

// The byte every byte of the stack holds before the work runs.
constexpr uint8_t stack_paint = 0x5C;

struct secret {
    std::string what;
    std::vector<uint8_t> bytes;  // four bytes as they would lie in memory
};

// The schedule words of a key (encryption words as far as a load writes
// them, decryption words of the equivalent inverse cipher, FIPS-197 5.3.5)
// in native byte order and in FIPS-197's byte order (the order the AES
// instructions read them in), and every run of four consecutive key bytes. Words
// whose four bytes are all alike are left out: they say nothing of the key
// and occur on any stack.
std::vector<secret> secrets_of(const std::string &name, const std::vector<uint8_t> &key);

// Keys of each size with bytes that look like nothing else on a stack
// (from a fixed linear congruential sequence); they live on the heap.
std::vector<uint8_t> test_key(size_t len, uint32_t seed);

// Up to 20 hits, one a line.
std::string describe_hits(const std::vector<std::string> &hits);

// The stack pointer of the calling frame (always inlined).
[[gnu::always_inline]] inline uintptr_t current_stack_pointer()
{
    uintptr_t sp;
#if defined(__x86_64__)
    __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("mov %0, sp" : "=r"(sp));
#elif defined(__s390x__)
    __asm__ __volatile__("lgr %0, %%r15" : "=r"(sp));
#else
    // Elsewhere a local of the frame: above the stack pointer, so that
    // depths measured from it are too large, never too small.
    volatile char here = 0;
    sp = reinterpret_cast<uintptr_t>(&here);
#endif
    return sp;
}

class painted_stack {
public:
    painted_stack();
    ~painted_stack();
    painted_stack(const painted_stack &) = delete;
    painted_stack &operator=(const painted_stack &) = delete;

    // Paints the stack, then runs fn on a thread that uses it. fn runs far
    // below the thread's first frame; once it has returned the thread waits
    // (with its few frames far above what fn used) until the stack has been
    // read, and check runs meanwhile. What the thread does to end cannot
    // cover up what fn left.
    void run(const std::function<void()> &fn, const std::function<void()> &check);

    // The secrets found anywhere on the stack, with their depths below its
    // top (where the thread started).
    std::vector<std::string> find(const std::vector<secret> &secrets) const;

    // How many bytes below its top the thread wrote.
    size_t depth_used() const;

    // The lowest address the thread wrote (one past the top if none).
    uintptr_t deepest_written() const;

    // The lowest address of the stack: from here up to a little below the
    // running thread's stack pointer, a piece of work may paint the stack
    // again (with its own stores, no call), so that what it wrote before
    // no longer counts.
    uintptr_t lowest() const { return reinterpret_cast<uintptr_t>(base_); }

private:
    void paint_all();
    void run_thread(const std::function<void()> &fn, const std::function<void()> &check);
    uint8_t *base_ = nullptr;
};

#endif
