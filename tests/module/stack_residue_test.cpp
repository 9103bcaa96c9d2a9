// SPDX-License-Identifier: Apache-2.0
// Key material left on the stack. Each call of the real library runs on a
// thread whose whole stack the test has painted with a pattern; once the
// call has returned, the test searches that stack for every word of the key
// schedules involved (as they lie in memory: native byte order, any byte
// offset) and every four consecutive key bytes. Nothing may be found: not
// after start-up (the AES known-answer key), not after any exported call,
// not after unload. Words left in registers count too: the thread's next
// call through a lazy-binding stub stores them on the same stack.
#include "selftest/selftest.h"
#include "support/child.h"
#include "support/loaded_module.h"
#include "support/reference_aes.h"

#include "aesmodule.h"

#include <gtest/gtest.h>

#include <alloca.h>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// ThreadSanitizer wants nearly 1 MiB for a thread it runs.
constexpr size_t stack_size = 2 * 1024 * 1024;
constexpr uint8_t paint = 0x5C;

struct secret {
    std::string what;
    std::vector<uint8_t> bytes;  // four bytes as they would lie in memory
};

// The schedule words of a key (encryption words as far as a load writes
// them, decryption words of the equivalent inverse cipher, FIPS-197 5.3.5)
// in native byte order, and every run of four consecutive key bytes. Words
// whose four bytes are all alike are left out: they say nothing of the key
// and occur on any stack.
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

// A thread stack of the test's own. The sanitizers must not check the
// test's painting and reading of it: it is plain memory here.
class painted_stack {
public:
    painted_stack()
    {
        void *p = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }
    ~painted_stack()
    {
        if (base_ != nullptr)
            munmap(base_, stack_size);
    }
    painted_stack(const painted_stack &) = delete;
    painted_stack &operator=(const painted_stack &) = delete;

    // Paints the stack, then runs fn on a thread that uses it. fn runs far
    // below the thread's first frame; once it has returned the thread waits
    // (with its few frames far above what fn used) until the stack has been
    // read, and check runs meanwhile. What the thread does to end cannot
    // cover up what fn left.
    void run(const std::function<void()> &fn, const std::function<void()> &check)
    {
        ASSERT_NE(base_, nullptr) << "mmap failed";
        paint_all();
        job j{&fn, {}, {}};
        ASSERT_EQ(sem_init(&j.done, 0, 0), 0);
        ASSERT_EQ(sem_init(&j.checked, 0, 0), 0);
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        ASSERT_EQ(pthread_attr_setstack(&attr, base_, stack_size), 0);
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

    // The secrets found anywhere on the stack, with their depths below its
    // top (where the thread started).
    [[gnu::no_sanitize_address, gnu::no_sanitize_thread]] std::vector<std::string>
    find(const std::vector<secret> &secrets) const
    {
        std::vector<std::pair<uint32_t, const secret *>> sorted;
        for (const secret &s : secrets) {
            uint32_t v;
            std::memcpy(&v, s.bytes.data(), 4);
            sorted.emplace_back(v, &s);
        }
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> hits;
        // Below the deepest byte written the stack still holds the paint.
        for (size_t off = stack_size - depth_used(); off + 4 <= stack_size; ++off) {
            uint8_t bytes[4];
            for (size_t k = 0; k < 4; ++k)
                bytes[k] = static_cast<const volatile uint8_t *>(base_)[off + k];
            uint32_t native;
            std::memcpy(&native, bytes, 4);
            auto it = std::lower_bound(sorted.begin(), sorted.end(),
                                       std::make_pair(native, static_cast<const secret *>(nullptr)));
            for (; it != sorted.end() && it->first == native; ++it)
                hits.push_back(it->second->what + " at " + std::to_string(stack_size - off) +
                               " bytes below the top");
        }
        return hits;
    }

    // How many bytes below its top the thread wrote.
    [[gnu::no_sanitize_address, gnu::no_sanitize_thread]] size_t depth_used() const
    {
        for (size_t off = 0; off < stack_size; ++off)
            if (static_cast<const volatile uint8_t *>(base_)[off] != paint)
                return stack_size - off;
        return 0;
    }

private:
    [[gnu::no_sanitize_address, gnu::no_sanitize_thread]] void paint_all()
    {
        for (size_t i = 0; i < stack_size; ++i)
            static_cast<volatile uint8_t *>(base_)[i] = paint;
    }

    struct job {
        const std::function<void()> *fn;
        sem_t done;
        sem_t checked;
    };

    static constexpr size_t headroom = 32 * 1024;

    [[gnu::noinline]] static void run_deep(const std::function<void()> *fn)
    {
        void *gap = alloca(headroom);
        __asm__ __volatile__("" : : "r"(gap) : "memory");
        (*fn)();
    }

    static void *thread_main(void *arg)
    {
        auto *j = static_cast<job *>(arg);
        run_deep(j->fn);
        sem_post(&j->done);
        while (sem_wait(&j->checked) != 0) {
        }
        return nullptr;
    }

    uint8_t *base_ = nullptr;
};

std::string describe_hits(const std::vector<std::string> &hits)
{
    std::string text;
    for (size_t i = 0; i < hits.size() && i < 20; ++i)
        text += "  " + hits[i] + "\n";
    if (hits.size() > 20)
        text += "  ... " + std::to_string(hits.size() - 20) + " more\n";
    return text;
}

// Keys of each size with bytes that look like nothing else on a stack
// (from a fixed linear congruential sequence); they live on the heap.
std::vector<uint8_t> test_key(size_t len, uint32_t seed)
{
    std::vector<uint8_t> key(len);
    for (uint8_t &b : key) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return key;
}

// Copies four key bytes onto its own stack frame: what the search must find.
[[gnu::noinline]] void leave_key_bytes(const uint8_t *key)
{
    uint8_t copy[4];
    for (int i = 0; i < 4; ++i)
        copy[i] = key[i];
    // The stores must happen although nothing reads the copy.
    __asm__ __volatile__("" : : "r"(copy) : "memory");
}

// The search finds what is there: a copy of key bytes, and the start-up's
// own key words when the test places one of them on the stack.
TEST(StackResidue, SearchFindsKeyMaterialLeftOnTheStack)
{
    const std::vector<uint8_t> key = test_key(32, 1);
    const std::vector<secret> secrets = secrets_of("key", key);
    painted_stack stack;
    std::vector<std::string> hits;
    stack.run([&] { leave_key_bytes(key.data() + 8); }, [&] { hits = stack.find(secrets); });
    // On a big-endian machine the same four bytes are also a schedule word.
    bool found_copy = false;
    for (const std::string &hit : hits)
        found_copy = found_copy || hit.find("key bytes 8..11") != std::string::npos;
    EXPECT_TRUE(found_copy) << "the search missed four key bytes copied onto the stack:\n"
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
