// SPDX-License-Identifier: Apache-2.0
// The loaded library's lifecycle: its key context kept out of core dumps,
// fork() while other threads are inside calls, and calls that come after
// the unload hook's wipe.
#include "aesmodule.h"

#include "cipher/inner.h"
#include "support/child.h"
#include "support/elf_symbols.h"
#include "support/host_program.h"
#include "support/loaded_module.h"
#include "support/reference_aes.h"
#include "startup_lines.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string library_path = AESMODULE_LIBRARY_PATH;
const std::string emulator = AESMODULE_EMULATOR;

// The memory calls that the loaded library makes, through this binary's
// exported madvise and mlock (the library binds to them).
struct memory_call {
    bool lock;  // mlock, else madvise
    uintptr_t addr;
    size_t len;
    int advice;
    int result;
};
memory_call memory_calls[64];
std::atomic<unsigned> memory_call_count{0};
// Which of the two the wrappers refuse without calling through: 0 none,
// 1 madvise, 2 mlock (with ENOMEM, as the kernel refuses beyond the limit).
std::atomic<int> failing_memory_call{0};

void record(const memory_call &call)
{
    const unsigned i = memory_call_count.fetch_add(1);
    if (i < std::size(memory_calls))
        memory_calls[i] = call;
}

template <typename F> F next_definition(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string temporary_directory()
{
    char pattern[] = "/tmp/aesmodule-lifecycle-XXXXXX";
    const char *dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    return dir == nullptr ? std::string("/tmp") : std::string(dir);
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the lifecycle host (under the emulator when cross compiling) with
// the given arguments in directory cwd, core dumps allowed as far as the
// hard limit goes.
host_result run_lifecycle_host(const std::vector<std::string> &args, const std::string &cwd)
{
    return run_host({.emulator = emulator,
                     .program = AESMODULE_LIFECYCLE_HOST,
                     .args = args,
                     .cwd = cwd,
                     .core_dumps = true});
}

uintptr_t page_size()
{
    return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
}

uintptr_t symbol_address(const loaded_module &m, const std::string &name)
{
    const std::optional<uint64_t> offset = find_symbol(library_path, name, true);
    EXPECT_TRUE(offset.has_value()) << name << " not in the library's symbol table";
    return offset ? m.base + static_cast<uintptr_t>(*offset) : 0;
}

// The VmFlags of the mapping in /proc/self/smaps that holds addr, or
// nothing if no mapping does.
std::optional<std::string> vm_flags_at(uintptr_t addr)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long begin = 0, end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = begin <= addr && addr < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return std::nullopt;
}

struct protect_case {
    const char *name;
    int failing;  // which call the binary's wrapper refuses: 0 none, 1 madvise, 2 mlock
};

void PrintTo(const protect_case &c, std::ostream *os)
{
    *os << c.name;
}

class KeyPageCalls : public testing::TestWithParam<protect_case> {};

// Start-up marks the pages of the key context as kept out of core dumps,
// and asks for them to be locked: both calls are made, on whole pages that
// cover the context, and succeed (under the emulator as well, which
// accepts the advice and does nothing with it). Either call failing (mlock
// does beyond RLIMIT_MEMLOCK) leaves the start-up, its nine lines and the
// other call as they are.
TEST_P(KeyPageCalls, StartUpMarksAndLocksThePagesOfTheKeyContext)
{
    const int failing = GetParam().failing;
    const child_result r = run_in_child([failing] {
        memory_call_count = 0;
        failing_memory_call = failing;
        loaded_module m = load_module(library_path);
        failing_memory_call = 0;
        ASSERT_FALSE(testing::Test::HasFailure());
        EXPECT_EQ(m.getstatus(), 0);
        const uintptr_t key = symbol_address(m, "module_key");
        const uintptr_t page = page_size();
        const unsigned count = std::min<unsigned>(memory_call_count, std::size(memory_calls));
        const memory_call *marked = nullptr;
        const memory_call *locked = nullptr;
        for (unsigned i = 0; i < count; ++i) {
            const memory_call &c = memory_calls[i];
            if (c.addr > key || c.addr + c.len < key + sizeof(cipher_key))
                continue;
            if (!c.lock && c.advice == MADV_DONTDUMP)
                marked = &c;
            if (c.lock)
                locked = &c;
        }
        ASSERT_NE(marked, nullptr) << "no madvise(MADV_DONTDUMP) over the key context at "
                                   << std::hex << key << " among " << std::dec << count << " calls";
        EXPECT_EQ(marked->result, failing == 1 ? -1 : 0);
        EXPECT_EQ(marked->addr % page, 0u);
        EXPECT_EQ(marked->len % page, 0u);
        // Whole pages, and no more of them than the 4 KiB region touches.
        EXPECT_LE(marked->len, ((key_page_size + page - 1) / page) * page);
        ASSERT_NE(locked, nullptr) << "no mlock over the key context";
        EXPECT_EQ(locked->addr, marked->addr);
        EXPECT_EQ(locked->len, marked->len);
        if (failing == 2) {
            EXPECT_EQ(locked->result, -1);
        }
        dlclose(m.handle);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, startup_lines);
}

INSTANTIATE_TEST_SUITE_P(Calls, KeyPageCalls,
    testing::Values(protect_case{"BothSucceed", 0}, protect_case{"MarkRefused", 1},
                    protect_case{"LockRefused", 2}),
    [](const testing::TestParamInfo<protect_case> &info) { return info.param.name; });

// The kernel's view: the page holding the key context is marked "dd" (not
// dumped) and, where this process may lock memory, "lo" (locked); the
// page of the lock beside it is not, on 4 KiB pages, because the region
// has its page to itself.
TEST(KeyPages, KernelKeepsThePageOfTheKeyContextOutOfCoreDumps)
{
    if (!emulator.empty())
        GTEST_SKIP() << "qemu-user accepts MADV_DONTDUMP without passing it on; the recorded "
                        "calls are checked instead";
    const child_result r = run_in_child([] {
        loaded_module m = load_module(library_path);
        ASSERT_FALSE(testing::Test::HasFailure());
        const uintptr_t key = symbol_address(m, "module_key");
        const uintptr_t lock = symbol_address(m, "module_lock");
        const std::optional<std::string> flags = vm_flags_at(key);
        ASSERT_TRUE(flags.has_value()) << "no mapping holds the key context";
        EXPECT_NE(flags->find(" dd "), std::string::npos) << "VmFlags:" << *flags;
        EXPECT_EQ(key % key_page_size, 0u);
        // Whether this process can lock a page of its own: the limit may not
        // allow it, and AddressSanitizer's mlock does nothing.
        void *probe = mmap(nullptr, page_size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(probe, MAP_FAILED);
        const bool may_lock = mlock(probe, page_size()) == 0 &&
                              vm_flags_at(reinterpret_cast<uintptr_t>(probe)).value_or("").find(" lo ") !=
                                  std::string::npos;
        munmap(probe, page_size());
        if (may_lock) {
            EXPECT_NE(flags->find(" lo "), std::string::npos) << "VmFlags:" << *flags;
        }
        if (page_size() == key_page_size) {
            const std::optional<std::string> lock_flags = vm_flags_at(lock);
            ASSERT_TRUE(lock_flags.has_value());
            EXPECT_EQ(lock_flags->find(" dd "), std::string::npos)
                << "the lock's page is marked too: VmFlags:" << *lock_flags;
        }
        dlclose(m.handle);
    });
    EXPECT_CHILD_PASSED(r);
}

// The schedule words of a 256-bit key as the key context holds them in
// memory: the encryption words, and the decryption words of the equivalent
// inverse cipher (FIPS-197 5.3.5).
std::vector<uint32_t> schedule_words(const std::vector<uint8_t> &key)
{
    const std::vector<uint32_t> w = ref::expand_key(key, 64);
    std::vector<uint32_t> words(w.begin(), w.end());
    const int rounds = 14;
    for (int j = 0; j <= rounds; ++j)
        for (int m = 0; m < 4; ++m) {
            const uint32_t e = w[static_cast<size_t>(4 * (rounds - j) + m)];
            words.push_back(j == 0 || j == rounds ? e : ref::inv_mix_column(e));
        }
    return words;
}

// How many of the eight-byte runs of consecutive schedule words occur in
// the file's bytes, with the words as native integers (the table code's
// schedule) or in FIPS-197 byte order (that of the CPU's AES instructions).
size_t schedule_runs_in(const std::vector<char> &bytes, const std::vector<uint32_t> &words)
{
    size_t found = 0;
    const std::string_view haystack(bytes.data(), bytes.size());
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        bool seen = false;
        for (const bool swapped : {false, true}) {
            uint32_t pair[2] = {words[i], words[i + 1]};
            if (swapped) {
                pair[0] = __builtin_bswap32(pair[0]);
                pair[1] = __builtin_bswap32(pair[1]);
            }
            char run[8];
            std::memcpy(run, pair, sizeof run);
            seen = seen || haystack.find(std::string_view(run, sizeof run)) != std::string_view::npos;
        }
        found += seen ? 1 : 0;
    }
    return found;
}

struct core_case {
    const char *name;
    const char *mode;
    bool words_expected;
};

void PrintTo(const core_case &c, std::ostream *os)
{
    *os << c.name;
}

class CoreDump : public testing::TestWithParam<core_case> {};

// A host that holds a key made at run time aborts. Its core holds no run of
// the key schedule; the control, whose host marks the library's pages
// dumpable again before aborting, holds them, so the search can fail.
TEST_P(CoreDump, HoldsTheKeyScheduleOnlyWhenThePagesAreMarkedDumpable)
{
    if (!emulator.empty())
        GTEST_SKIP() << "qemu-user ignores MADV_DONTDUMP and writes cores of its own";
    if (AESMODULE_SANITIZED)
        GTEST_SKIP() << "the sanitizer runtimes turn core dumps off";
    std::string pattern = read_text("/proc/sys/kernel/core_pattern");
    while (!pattern.empty() && (pattern.back() == '\n' || pattern.back() == ' '))
        pattern.pop_back();
    if (pattern.empty() || pattern[0] == '|')
        GTEST_SKIP() << "core_pattern hands cores to a program (\"" << pattern
                     << "\"), not to a file this test can read";
    if (pattern.find('/') != std::string::npos)
        GTEST_SKIP() << "core_pattern writes cores elsewhere (\"" << pattern
                     << "\"), not into the host's working directory";
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    if (core.rlim_max != RLIM_INFINITY && core.rlim_max < (64u << 20))
        GTEST_SKIP() << "the hard core-size limit (" << core.rlim_max << " bytes) is too small";

    const std::string dir = temporary_directory();
    const host_result r = run_lifecycle_host({GetParam().mode, library_path}, dir);
    ASSERT_EQ(r.signal, SIGABRT) << "exit code " << r.exit_code << "\n" << r.err;
    std::vector<std::string> cores;
    for (const auto &entry : fs::directory_iterator(dir))
        cores.push_back(entry.path());
    if (!r.core_dumped || cores.empty()) {
        fs::remove_all(dir);
        GTEST_SKIP() << "the kernel wrote no core file into " << dir << " (core_pattern \""
                     << pattern << "\")";
    }
    ASSERT_EQ(cores.size(), 1u);
    std::ifstream in(cores[0], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove_all(dir);

    // The key is the last line of the output, after the start-up lines.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    const std::string hex = out.substr(out.rfind('\n') + 1);
    ASSERT_EQ(hex.size(), 64u) << r.out;
    std::vector<uint8_t> key;
    for (size_t i = 0; i < hex.size(); i += 2)
        key.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));

    const size_t runs = schedule_runs_in(bytes, schedule_words(key));
    if (GetParam().words_expected)
        EXPECT_GT(runs, 0u) << "the control's core of " << bytes.size()
                            << " bytes holds no run of the schedule: the search finds nothing";
    else
        EXPECT_EQ(runs, 0u) << "runs of the key schedule in a core of " << bytes.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Hosts, CoreDump,
    testing::Values(core_case{"MarkedPages", "core", false},
                    core_case{"ControlMarkedDumpable", "core-dumpable", true}),
    [](const testing::TestParamInfo<core_case> &info) { return info.param.name; });

// fork() while another thread is inside the module's calls: every child
// finds the lock free, and a copy of the parent's state and key (a key is
// loaded at every moment of the loop). Each child calls every function
// under an alarm; a hung child dies of SIGALRM. Once the library is
// unloaded, fork() runs no handler of the unmapped library.
TEST(Fork, ChildrenOfAHostInsideCallsNeverHangAndForkAfterUnloadIsSafe)
{
    const child_result r = run_in_child([] {
        loaded_module m = load_module(library_path);
        ASSERT_FALSE(testing::Test::HasFailure());
        ASSERT_EQ(m.getstatus(), 0);
        const std::vector<uint8_t> loop_key(32, 0x3C);
        const std::vector<uint8_t> child_key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
        const std::array<uint8_t, 16> plain = {0x32, 0x43, 0xf6, 0xa8, 0x88, 0x5a, 0x30, 0x8d,
                                               0x31, 0x31, 0x98, 0xa2, 0xe0, 0x37, 0x07, 0x34};
        const std::array<uint8_t, 16> under_loop_key = ref::encrypt(plain, loop_key);
        const std::array<uint8_t, 16> under_child_key = ref::encrypt(plain, child_key);

        std::atomic<bool> stop{false};
        std::atomic<unsigned> rounds{0};
        std::thread caller([&] {
            while (!stop) {
                uint8_t block[16];
                std::memcpy(block, plain.data(), sizeof block);
                m.setkey(loop_key.data(), 256);
                m.encrypt(block, 16);
                m.decrypt(block, 16);
                m.getstatus();
                ++rounds;
            }
        });
        while (rounds == 0)
            std::this_thread::yield();

        std::string failures;
        for (int i = 0; i < 50 && failures.empty(); ++i) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                alarm(20);
                // Exit codes: which call went wrong.
                uint8_t block[16];
                std::memcpy(block, plain.data(), sizeof block);
                if (m.getstatus() != 1)
                    _exit(10);
                if (m.encrypt(block, 16) != 1 || std::memcmp(block, under_loop_key.data(), 16) != 0)
                    _exit(11);
                if (m.setkey(child_key.data(), 128) != 1)
                    _exit(12);
                std::memcpy(block, plain.data(), sizeof block);
                if (m.encrypt(block, 16) != 1 || std::memcmp(block, under_child_key.data(), 16) != 0)
                    _exit(13);
                if (m.decrypt(block, 16) != 1 || std::memcmp(block, plain.data(), 16) != 0)
                    _exit(14);
                if (m.getstatus() != 1)
                    _exit(15);
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                failures = "fork " + std::to_string(i) + ": " +
                           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                : "exit code " + std::to_string(WEXITSTATUS(status)));
        }
        stop = true;
        caller.join();
        EXPECT_EQ(failures, "") << "(signal " << SIGALRM << " is a hung child)";

        ASSERT_EQ(dlclose(m.handle), 0);
        ASSERT_EQ(dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library is still loaded";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(0);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
    EXPECT_CHILD_PASSED(r);
}

struct late_case {
    const char *name;
    bool signed_copy;       // the copy has its signature file: start-up passes
    const char *expected;   // status before, setkey, status after, encrypt
};

void PrintTo(const late_case &c, std::ostream *os)
{
    *os << c.name;
}

class LateCall : public testing::TestWithParam<late_case> {};

// A library that the loader finalises after the module calls in from its
// destructor. The key that the host had loaded is gone (status 0 after a
// passed start-up, -1 after a failed one); fips_setkey refuses and loads
// nothing, so the status stays as it was and encryption is refused.
TEST_P(LateCall, AfterTheUnloadWipeNoKeyIsLoaded)
{
    const std::string dir = temporary_directory();
    const std::string copy = dir + "/libaesmodule.so";
    fs::copy_file(library_path, copy);
    if (GetParam().signed_copy)
        fs::copy_file(library_path + ".sha512", copy + ".sha512");
    const std::string result = dir + "/late-call";
    const host_result r = run_lifecycle_host({"late-call", copy, AESMODULE_LATE_CALLER, result}, dir);
    EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal << "\n" << r.err;
    // The first number shows the order: a late caller that ran before the
    // unload hook would still see the host's key (status 1).
    EXPECT_EQ(read_text(result), std::string(GetParam().expected) + "\n")
        << "status before, fips_setkey, status after, fips_encrypt";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Modules, LateCall,
    testing::Values(late_case{"Operational", true, "0 -1 0 -1"},
                    late_case{"FailedSelfTest", false, "-1 -1 -1 -1"}),
    [](const testing::TestParamInfo<late_case> &info) { return info.param.name; });

} // namespace

extern "C" int madvise(void *addr, size_t len, int advice)
{
    using fn = int (*)(void *, size_t, int);
    int result = -1;
    if (failing_memory_call == 1)
        errno = EINVAL;
    else
        result = next_definition<fn>("madvise")(addr, len, advice);
    record({false, reinterpret_cast<uintptr_t>(addr), len, advice, result});
    return result;
}

extern "C" int mlock(const void *addr, size_t len)
{
    using fn = int (*)(const void *, size_t);
    int result = -1;
    if (failing_memory_call == 2)
        errno = ENOMEM;
    else
        result = next_definition<fn>("mlock")(addr, len);
    record({true, reinterpret_cast<uintptr_t>(addr), len, 0, result});
    return result;
}
