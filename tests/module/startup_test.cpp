// SPDX-License-Identifier: Apache-2.0
// Start-up and shut-down of the real shared library, each case in a child
// process that loads a copy of the built library (with its signature file)
// from a temporary directory. Faults are injected into the copy: its
// signature file, one byte of the file, or one byte of a known-answer
// vector (the copy is then signed again so that only the vector is wrong).
#include "aesmodule.h"

#include "cipher/cipher.h"
#include "digest/digest.h"
#include "support/child.h"
#include "support/elf_symbols.h"
#include "support/loaded_module.h"
#include "hex.h"
#include "support/vectors.h"
#include "startup_hooks.h"
#include "startup_lines.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string up_to_checksum = startup_prefix(5);  // ... "Verifying library checksum..."
const std::string up_to_aes = startup_prefix(8);       // ... "Verifying AES algorithm..."

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string &path, const std::string &text)
{
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string sha512_hex(const std::vector<uint8_t> &bytes)
{
    digest_state state;
    uint8_t out[64];
    digest_start(&state);
    digest_update(&state, bytes.data(), static_cast<uint32_t>(bytes.size()));
    digest_finish(&state, out);
    return to_hex(out, sizeof out);
}

// Offsets at which needle occurs in haystack.
std::vector<size_t> find_all(const std::vector<uint8_t> &haystack, const uint8_t *needle, size_t len)
{
    std::vector<size_t> found;
    for (size_t i = 0; i + len <= haystack.size(); ++i)
        if (std::memcmp(haystack.data() + i, needle, len) == 0)
            found.push_back(i);
    return found;
}

// Those of the offsets that lie in the loaded image, where the running code
// reads its constants (debug information may hold copies too).
std::vector<size_t> in_loaded_image(const std::string &path, const std::vector<size_t> &offsets)
{
    const auto ranges = loaded_file_ranges(path);
    std::vector<size_t> loaded;
    for (size_t off : offsets)
        for (const auto &[begin, end] : ranges)
            if (off >= begin && off < end)
                loaded.push_back(off);
    return loaded;
}

// A copy of the built library and its signature file in a fresh directory.
class library_copy {
public:
    library_copy()
    {
        char pattern[] = "/tmp/aesmodule-startup-XXXXXX";
        dir_ = mkdtemp(pattern);
        path_ = dir_ + "/libaesmodule.so";
        fs::copy_file(AESMODULE_LIBRARY_PATH, path_);
        fs::copy_file(std::string(AESMODULE_LIBRARY_PATH) + ".sha512", signature());
    }
    ~library_copy() { fs::remove_all(dir_); }
    library_copy(const library_copy &) = delete;
    library_copy &operator=(const library_copy &) = delete;

    const std::string &path() const { return path_; }
    std::string signature() const { return path_ + ".sha512"; }
    std::vector<uint8_t> bytes() const { return read_file(path_); }

    // Replaces the library file, and signs the new contents if asked.
    void rewrite(const std::vector<uint8_t> &bytes, bool sign)
    {
        write_file(path_, bytes);
        if (sign)
            write_file(signature(), sha512_hex(bytes) + "  libaesmodule.so\n");
    }

    // Flips the low bit of the one occurrence of the given bytes, plus
    // offset, and signs the result; fails the test unless there is exactly
    // one occurrence.
    void corrupt(const uint8_t *bytes, size_t len, size_t offset)
    {
        std::vector<uint8_t> file = this->bytes();
        const std::vector<size_t> at = in_loaded_image(path_, find_all(file, bytes, len));
        ASSERT_EQ(at.size(), 1u) << "the vector should occur once in the loaded image";
        file[at[0] + offset] ^= 0x01;
        rewrite(file, true);
    }

private:
    std::string dir_;
    std::string path_;
};

// The loaded library's own key context, found through its symbol table.
const cipher_key *key_context(const loaded_module &m, const std::string &path)
{
    const std::optional<uint64_t> offset = find_symbol(path, "module_key", true);
    EXPECT_TRUE(offset.has_value()) << "module_key not in the symbol table of " << path;
    return offset ? reinterpret_cast<const cipher_key *>(m.base + *offset) : nullptr;
}

bool is_wiped(const cipher_key *key)
{
    if (key == nullptr || key->rounds != 0)
        return false;
    for (size_t i = 0; i < 64; ++i)
        if (key->encrypt_keys[i] != 0 || key->decrypt_keys[i] != 0)
            return false;
    return true;
}

const std::vector<uint8_t> key256 =
    from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(Startup, PassingStartUpPrintsTheNineLinesAndEndsWithNoKey)
{
    library_copy copy;
    const child_result r = run_in_child([&] {
        const loaded_module m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        EXPECT_EQ(m.getstatus(), 0);
        EXPECT_TRUE(is_wiped(key_context(m, copy.path()))) << "the AES test key is still loaded";
        // Internal names are not reachable from outside.
        EXPECT_EQ(dlsym(m.handle, "module_key"), nullptr);
        EXPECT_EQ(dlsym(m.handle, "_Z14set_cipher_keyPKhi"), nullptr);
        EXPECT_EQ(m.setkey(key256.data(), 256), 1);
        EXPECT_EQ(m.getstatus(), 1);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, startup_lines);
    EXPECT_EQ(r.err, "");
}

// Every kind of checksum failure ends in the same FAIL line and status -1,
// and the AES test never runs.
TEST(Startup, ChecksumFailuresLeaveTheModuleUnusable)
{
    struct row {
        const char *name;
        std::function<void(library_copy &)> fault;
        std::function<std::string(const library_copy &)> lines;
    };
    const row rows[] = {
        {"missing signature file", [](library_copy &c) { fs::remove(c.signature()); },
         [](const library_copy &c) { return "Unable to find signature file " + c.signature() + "\n"; }},
        {"unusable signature", [](library_copy &c) { write_file(c.signature(), "not a digest\n"); },
         [](const library_copy &) { return std::string("Unable to extract valid signature from file\n"); }},
        // Nothing ever writes to the FIFO: reading it would hold dlopen.
        {"signature file is a FIFO",
         [](library_copy &c) {
             fs::remove(c.signature());
             ASSERT_EQ(mkfifo(c.signature().c_str(), 0600), 0);
         },
         [](const library_copy &) { return std::string("Unable to extract valid signature from file\n"); }},
        {"signature file is a device",
         [](library_copy &c) {
             fs::remove(c.signature());
             fs::create_symlink("/dev/null", c.signature());
         },
         [](const library_copy &) { return std::string("Unable to extract valid signature from file\n"); }},
        {"another file's digest",
         [](library_copy &c) { write_file(c.signature(), sha512_hex({}) + "  libaesmodule.so\n"); },
         [](const library_copy &) { return std::string("Comparing signatures... FAIL\n"); }},
        {"one flipped byte in the library file",
         [](library_copy &c) {
             // A byte of a section name, which the loader never reads: the
             // file still loads, but no longer matches its signature.
             std::vector<uint8_t> file = c.bytes();
             const uint8_t name[] = {'.', 's', 'h', 's', 't', 'r', 't', 'a', 'b'};
             const std::vector<size_t> at = find_all(file, name, sizeof name);
             ASSERT_FALSE(at.empty());
             file[at[0] + 1] ^= 0x01;
             c.rewrite(file, false);
         },
         [](const library_copy &) { return std::string("Comparing signatures... FAIL\n"); }},
    };
    for (const row &c : rows) {
        library_copy copy;
        c.fault(copy);
        const child_result r = run_in_child([&] {
            alarm(60);  // a start-up that blocks fails instead of hanging the suite
            const loaded_module m = load_module(copy.path());
            ASSERT_NE(m.handle, nullptr);
            EXPECT_EQ(m.getstatus(), -1);
            EXPECT_EQ(m.setkey(key256.data(), 256), -1);
            EXPECT_EQ(m.getstatus(), -1);
        });
        EXPECT_CHILD_PASSED(r) << c.name;
        EXPECT_EQ(r.out, up_to_checksum + c.lines(copy) +
                             "Verification of library checksum FAIL\n")
            << c.name;
    }
}

// One byte of the built-in SHA-512 answer flipped in the file: the first
// test fails, and neither the signature file nor the AES test is reached
// (the signature file is removed, so reaching it would print a line).
TEST(Startup, DigestKnownAnswerFailureStopsTheSequence)
{
    const digest_vector_pieces vector = fetch_digest_vector();
    const uint8_t *digest = vector.digest;
    const uint32_t digest_len = vector.digest_len;
    std::vector<uint8_t> wrong(digest, digest + digest_len);
    wrong[5] ^= 0x01;

    library_copy copy;
    copy.corrupt(digest, digest_len, 5);
    fs::remove(copy.signature());
    const child_result r = run_in_child([&] {
        const loaded_module m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        EXPECT_EQ(m.getstatus(), -1);
        EXPECT_EQ(m.setkey(key256.data(), 256), -1);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, startup_prefix(3) +
                     "sha512 vector failed\n"
                     "\tMd: " + to_hex(digest, digest_len) + "\n"
                     "\tKa: " + to_hex(wrong) + "\n"
                     "Verification of SHA512 algorithm FAIL\n");
}

// One byte of the built-in AES ciphertext flipped in the file (and the file
// signed again): the last test fails, and the key it loaded is wiped.
TEST(Startup, CipherKnownAnswerFailureIsFinalAndWipesTheTestKey)
{
    const cipher_vector_pieces vector = fetch_cipher_vector();
    const uint8_t *cipher = vector.ciphertext;
    const int32_t cipher_len = vector.ciphertext_len;
    std::vector<uint8_t> wrong(cipher, cipher + cipher_len);
    wrong[0] ^= 0x01;

    library_copy copy;
    copy.corrupt(cipher, static_cast<size_t>(cipher_len), 0);
    const child_result r = run_in_child([&] {
        const loaded_module m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        EXPECT_EQ(m.getstatus(), -1);
        EXPECT_TRUE(is_wiped(key_context(m, copy.path()))) << "the AES test key is still loaded";
        EXPECT_EQ(m.setkey(key256.data(), 256), -1);
        uint8_t block[16] = {};
        EXPECT_EQ(m.encrypt(block, 16), -1);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, up_to_aes +
                         "aes vector failed - incorrect ciphertext\n"
                         "\tResult: " + to_hex(cipher, static_cast<size_t>(cipher_len)) + "\n"
                         "\tExpected: " + to_hex(wrong) + "\n"
                         "Verification of AES algorithm FAIL\n");
}

// The unload hook, run while the library is still mapped, wipes the host's
// key: status 1 becomes 0.
TEST(Shutdown, UnloadHookWipesTheKey)
{
    library_copy copy;
    const child_result r = run_in_child([&] {
        const loaded_module m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        ASSERT_EQ(m.setkey(key256.data(), 256), 1);
        ASSERT_EQ(m.getstatus(), 1);
        const std::optional<uint64_t> hook = find_symbol(copy.path(), "on_library_unload");
        ASSERT_TRUE(hook.has_value());
        auto on_unload = reinterpret_cast<void (*)()>(m.base + *hook);
        on_unload();
        EXPECT_EQ(m.getstatus(), 0);
        EXPECT_TRUE(is_wiped(key_context(m, copy.path())));
    });
    EXPECT_CHILD_PASSED(r);
}

TEST(Shutdown, ReloadAfterFullUnloadRunsEveryTestAgain)
{
    library_copy copy;
    const child_result r = run_in_child([&] {
        loaded_module m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        ASSERT_EQ(m.setkey(key256.data(), 256), 1);
        ASSERT_EQ(dlclose(m.handle), 0);
        EXPECT_EQ(dlopen(copy.path().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
        m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        EXPECT_EQ(m.getstatus(), 0) << "a fresh load has no key";
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, std::string(startup_lines) + startup_lines);
}

// The lock has its static initialiser and is never initialised again: by
// the time the load hook runs, the library is mapped and another thread may
// already hold or wait on the lock.
TEST(Startup, LoadNeverInitialisesTheLockAgain)
{
    library_copy copy;
    const child_result r = run_in_child([&] {
        pthread_mutex_t probe;
        ASSERT_EQ(pthread_mutex_init(&probe, nullptr), 0);
        ASSERT_TRUE(mutex_was_initialised(&probe)) << "the pthread_mutex_init record misses calls";

        const loaded_module m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        EXPECT_EQ(m.getstatus(), 0);
        const std::optional<uint64_t> lock = find_symbol(copy.path(), "module_lock", true);
        ASSERT_TRUE(lock.has_value());
        EXPECT_FALSE(mutex_was_initialised(reinterpret_cast<const void *>(m.base + *lock)))
            << "start-up called pthread_mutex_init on module_lock";
        ASSERT_EQ(dlclose(m.handle), 0);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, startup_lines);
}

// Holds the loading thread at its first read, which is start-up reading
// its signature file with the module lock held, until the test releases it.
struct read_gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
};
read_gate gate;
thread_local bool hold_next_read = false;

void hold_at_read(int)
{
    if (!hold_next_read)
        return;
    hold_next_read = false;
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.reached = true;
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.released; });
}

// The base address at which the library at path is mapped, found without
// dlopen or dlsym, which would wait for a load in progress to finish.
uintptr_t mapped_base(const std::string &path)
{
    struct search {
        std::string path;
        uintptr_t base = 0;
    } found{path};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<search *>(data);
            if (info->dlpi_name != nullptr && s->path == info->dlpi_name)
                s->base = info->dlpi_addr;
            return 0;
        },
        &found);
    return found.base;
}

// A call made from another thread while start-up is running waits for it
// and sees the outcome. Start-up is held inside the integrity check, with
// the lock held, by the binary's own read.
TEST(Startup, CallDuringStartUpWaitsForTheOutcome)
{
    library_copy copy;
    const child_result r = run_in_child([&] {
        alarm(60);
        set_read_hook(hold_at_read);
        std::atomic<bool> loaded{false};
        std::thread loader([&] {
            hold_next_read = true;
            load_module(copy.path());
            loaded = true;
        });
        {
            std::unique_lock<std::mutex> lock(gate.mutex);
            gate.changed.wait(lock, [] { return gate.reached; });
        }

        // The library is mapped and relocated by now.
        const uintptr_t base = mapped_base(copy.path());
        ASSERT_NE(base, 0u);
        const std::optional<uint64_t> offset = find_symbol(copy.path(), "fips_getstatus");
        ASSERT_TRUE(offset.has_value());
        auto getstatus = reinterpret_cast<decltype(&fips_getstatus)>(base + *offset);
        const std::optional<uint64_t> lock_offset = find_symbol(copy.path(), "module_lock", true);
        ASSERT_TRUE(lock_offset.has_value());
        auto *lock = reinterpret_cast<pthread_mutex_t *>(base + *lock_offset);
        EXPECT_EQ(pthread_mutex_trylock(lock), EBUSY) << "start-up does not hold the lock";

        std::atomic<bool> returned{false};
        std::atomic<int32_t> status{99};
        std::thread caller([&] {
            status = getstatus();
            returned = true;
        });
        // Time for the caller to reach the lock; the status it returns shows
        // whether it waited.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(returned.load()) << "fips_getstatus returned while start-up held the lock";
        EXPECT_FALSE(loaded.load());
        {
            std::lock_guard<std::mutex> hold(gate.mutex);
            gate.released = true;
        }
        gate.changed.notify_all();
        loader.join();
        caller.join();
        EXPECT_EQ(status.load(), 0) << "the waiting call should see the recorded outcome";
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, startup_lines);
}

// What the loading thread saw of each file that start-up read: whether its
// descriptor is close-on-exec, and the files that a program started at that
// moment held open.
struct file_seen {
    std::string file;
    bool close_on_exec = false;
    std::string exec_child_files;
};
std::vector<file_seen> files_seen;
thread_local bool watch_reads = false;

std::string descriptor_target(int fd)
{
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// The files a freshly exec'd program holds open, one a line.
std::string files_of_an_exec_child()
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

void watch_read(int fd)
{
    if (!watch_reads)
        return;
    // The child's listing is read with read() too: not watched.
    watch_reads = false;
    const std::string file = descriptor_target(fd);
    bool seen_before = false;
    for (const file_seen &seen : files_seen)
        seen_before = seen_before || seen.file == file;
    if (!seen_before) {
        const int flags = fcntl(fd, F_GETFD);
        files_seen.push_back(
            {file, flags >= 0 && (flags & FD_CLOEXEC) != 0, files_of_an_exec_child()});
    }
    watch_reads = true;
}

// Neither file that start-up opens is inherited by a program that the host
// (another thread, say) starts while start-up is reading it.
TEST(Startup, ChildrenStartedDuringStartUpInheritNoDescriptor)
{
    library_copy copy;
    const std::string library = fs::canonical(copy.path()).string();
    const std::string signature = fs::canonical(copy.signature()).string();
    const child_result r = run_in_child([&] {
        set_read_hook(watch_read);
        watch_reads = true;
        const loaded_module m = load_module(copy.path());
        watch_reads = false;
        ASSERT_NE(m.handle, nullptr);
        EXPECT_EQ(m.getstatus(), 0);

        ASSERT_EQ(files_seen.size(), 2u) << "start-up should read two files";
        EXPECT_EQ(files_seen[0].file, signature);
        EXPECT_EQ(files_seen[1].file, library);
        for (const file_seen &seen : files_seen) {
            EXPECT_TRUE(seen.close_on_exec) << seen.file;
            EXPECT_NE(seen.exec_child_files, "") << "the exec'd program listed nothing";
            EXPECT_EQ(("\n" + seen.exec_child_files).find("\n" + seen.file + "\n"), std::string::npos)
                << seen.file << " is open in a program started during start-up:\n"
                << seen.exec_child_files;
        }
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, startup_lines);
}

struct host_result {
    int exit_code = -1;  // or -1 if killed
    int signal = 0;
    std::string out;
    std::string err;
};

std::string read_to_end(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// Runs the plain host program on the library, with its standard output on
// a pipe, and its standard error on the same pipe if asked (else another).
host_result run_host(const std::string &mode, const std::string &library, bool one_pipe)
{
    std::vector<std::string> words;
    const std::string emulator = AESMODULE_EMULATOR;
    for (size_t start = 0; !emulator.empty() && start <= emulator.size();) {
        const size_t end = std::min(emulator.find('|', start), emulator.size());
        words.push_back(emulator.substr(start, end - start));
        start = end + 1;
    }
    words.insert(words.end(), {AESMODULE_STARTUP_HOST, mode, library});
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    host_result result;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(one_pipe ? out[1] : err[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    result.out = read_to_end(out[0]);
    result.err = read_to_end(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// A host whose standard output is a pipe buffers it fully. The lines of a
// failed start-up must reach the pipe before the host aborts.
TEST(StartupOutput, HostThatAbortsAfterAFailedStartUpLosesNoLine)
{
    library_copy copy;
    fs::remove(copy.signature());
    const host_result r = run_host("abort", copy.path(), false);
    EXPECT_EQ(r.signal, SIGABRT) << "exit code " << r.exit_code << "\n" << r.err;
    EXPECT_EQ(r.out, up_to_checksum + "Unable to find signature file " + copy.signature() + "\n" +
                         "Verification of library checksum FAIL\n");
}

// Children that a host forks after loading the library and that end with
// exit() do not print the start-up lines again.
TEST(StartupOutput, ForkingHostPrintsTheLinesOnce)
{
    library_copy copy;
    const host_result r = run_host("fork", copy.path(), false);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, startup_lines);
    EXPECT_EQ(r.err, "");
}

// With both streams on one pipe, the read error on standard error comes
// after the lines printed before it, in order.
TEST(StartupOutput, ReadErrorKeepsItsPlaceAmongTheLines)
{
    library_copy copy;
    const host_result r = run_host("read-error", copy.path(), true);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, up_to_checksum + "Error while reading: Input/output error\n" +
                         "Verification of library checksum FAIL\n");
}

} // namespace
