// SPDX-License-Identifier: Apache-2.0
#include "painted_stack.h"

#include "support/reference_aes.h"

#include <gtest/gtest.h>

#include <alloca.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

// Room between the thread's first frames and the work, so that the frames
// the thread needs to end never reach what the work left.
constexpr size_t headroom = 32 * 1024;

// Lives in run()'s frame and is shared with the thread by pointer, which holds because run() joins
// the thread before it returns. The thread posts done, run() posts checked.
struct job {
    const std::function<void()> *fn;
    sem_t done;
    sem_t checked;
};

// Kept out of line so that the gap belongs to this frame alone and is released on return:
// thread_main then waits near the top of the stack, above what fn left.
[[gnu::noinline]] void run_deep(const std::function<void()> *fn)
{
    void *gap = alloca(headroom);
    // Makes the compiler treat the gap as used, so the allocation stays. Nothing writes to it, so
    // it keeps its paint.
    __asm__ __volatile__("" : : "r"(gap) : "memory");
    (*fn)();
}

void *thread_main(void *arg)
{
    auto *j = static_cast<job *>(arg);
    run_deep(j->fn);
    sem_post(&j->done);
    // sem_wait can return early when a signal interrupts it, hence the retry.
    while (sem_wait(&j->checked) != 0) {
    }
    return nullptr;
}

} // namespace

std::vector<secret> secrets_of(const std::string &name, const std::vector<uint8_t> &key)
{
    const size_t nk = key.size() / 4;
    const size_t nr = nk + 6;
    const size_t written = nk == 4 ? 44 : nk == 6 ? 54 : 64;
    const std::vector<uint32_t> ek = ref::expand_key(key, written);
    std::vector<uint32_t> dk(4 * nr + 4);
    for (size_t m = 0; m < 4; ++m) {
        dk[m] = ek[4 * nr + m];
        dk[4 * nr + m] = ek[m];
    }
    for (size_t j = 1; j < nr; ++j)
        for (size_t m = 0; m < 4; ++m)
            dk[4 * j + m] = ref::inv_mix_column(ek[4 * (nr - j) + m]);

    std::vector<secret> found;
    const auto add_word = [&](const std::string &what, uint32_t w) {
        const uint8_t b = static_cast<uint8_t>(w);
        if (w == (b * 0x01010101u))
            return;
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &w, 4);
        found.push_back({name + " " + what, bytes});
        // As FIPS-197 writes it, most significant byte first: the order of
        // the round keys that the AES instructions read.
        const std::vector<uint8_t> in_order = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                               static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
        if (in_order != bytes)
            found.push_back({name + " " + what + " in byte order", in_order});
    };
    for (size_t i = 0; i < ek.size(); ++i)
        add_word("encryption word " + std::to_string(i), ek[i]);
    for (size_t i = 0; i < dk.size(); ++i)
        add_word("decryption word " + std::to_string(i), dk[i]);
    for (size_t i = 0; i + 4 <= key.size(); ++i)
        found.push_back({name + " key bytes " + std::to_string(i) + ".." + std::to_string(i + 3),
                         std::vector<uint8_t>(key.begin() + static_cast<long>(i),
                                              key.begin() + static_cast<long>(i) + 4)});
    return found;
}

std::vector<uint8_t> test_key(size_t len, uint32_t seed)
{
    std::vector<uint8_t> key(len);
    for (uint8_t &b : key) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the lowest bits of such a sequence repeat after short
        // periods.
        b = static_cast<uint8_t>(seed >> 16);
    }
    return key;
}

std::string describe_hits(const std::vector<std::string> &hits)
{
    std::string text;
    for (size_t i = 0; i < hits.size() && i < 20; ++i)
        text += "  " + hits[i] + "\n";
    if (hits.size() > 20)
        text += "  ... " + std::to_string(hits.size() - 20) + " more\n";
    return text;
}

// The sanitizers must not check the test's painting and reading of the
// stack: it is plain memory here.
painted_stack::painted_stack()
{
    void *p = mmap(nullptr, painted_stack_size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    // A failed mapping leaves base_ null, which run() reports as a test failure.
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

painted_stack::~painted_stack()
{
    if (base_ != nullptr)
        munmap(base_, painted_stack_size);
}

// A new thread starts with the vector registers of the thread that created
// it: the test's own, which hold whatever the test last copied or compared
// with them (glibc's string functions use the widest registers the CPU
// has), its copies of key schedule words among them. glibc's lazy-binding
// stub saves every vector register on the stack (XSAVEC on x86-64). The test
// binary and the library are bound at load, but a sanitizer's runtime is
// not, and it calls into libc as each thread starts: the first thread of a
// process would store the test's own key words on the painted stack. One
// thread run through the same steps before the first painted run binds those
// calls off the record.
void painted_stack::run(const std::function<void()> &fn, const std::function<void()> &check)
{
    ASSERT_NE(base_, nullptr) << "mmap failed";
    static bool thread_calls_bound = false;
    if (!thread_calls_bound) {
        run_thread([] {}, [] {});
        thread_calls_bound = true;
    }
    paint_all();
    run_thread(fn, check);
}

void painted_stack::run_thread(const std::function<void()> &fn, const std::function<void()> &check)
{
    job j{&fn, {}, {}};
    ASSERT_EQ(sem_init(&j.done, 0, 0), 0);
    ASSERT_EQ(sem_init(&j.checked, 0, 0), 0);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, base_, painted_stack_size), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, thread_main, &j), 0);
    while (sem_wait(&j.done) != 0) {
    }
    check();
    sem_post(&j.checked);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    sem_destroy(&j.done);
    sem_destroy(&j.checked);
}

[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] std::vector<std::string>
painted_stack::find(const std::vector<secret> &secrets) const
{
    std::vector<std::pair<uint32_t, const secret *>> sorted;
    for (const secret &s : secrets) {
        uint32_t v;
        std::memcpy(&v, s.bytes.data(), 4);
        sorted.emplace_back(v, &s);
    }
    // Ordered by value, so each stack position needs only a binary search.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> hits;
    // Below the deepest byte written the stack still holds the paint.
    for (size_t off = painted_stack_size - depth_used(); off + 4 <= painted_stack_size; ++off) {
        uint8_t bytes[4];
        for (size_t k = 0; k < 4; ++k)
            bytes[k] = static_cast<const volatile uint8_t *>(base_)[off + k];
        uint32_t native;
        std::memcpy(&native, bytes, 4);
        auto it = std::lower_bound(sorted.begin(), sorted.end(),
                                   std::make_pair(native, static_cast<const secret *>(nullptr)));
        // Several secrets can share a value, such as encryption word 0 and decryption word 40 of a
        // 16-byte key; each gets its own hit.
        for (; it != sorted.end() && it->first == native; ++it)
            hits.push_back(it->second->what + " at " + std::to_string(painted_stack_size - off) +
                           " bytes below the top");
    }
    return hits;
}

[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] size_t painted_stack::depth_used() const
{
    for (size_t off = 0; off < painted_stack_size; ++off)
        if (static_cast<const volatile uint8_t *>(base_)[off] != stack_paint)
            return painted_stack_size - off;
    return 0;
}

uintptr_t painted_stack::deepest_written() const
{
    return reinterpret_cast<uintptr_t>(base_) + painted_stack_size - depth_used();
}

[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] void painted_stack::paint_all()
{
    for (size_t i = 0; i < painted_stack_size; ++i)
        static_cast<volatile uint8_t *>(base_)[i] = stack_paint;
}
