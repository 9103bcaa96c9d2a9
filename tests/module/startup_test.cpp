// SPDX-License-Identifier: Apache-2.0
// Start-up and shut-down of the real shared library, each case in a child
// process that loads a copy of the built library (with its signature file)
// from a temporary directory. Faults are injected into the copy: its
// signature file, one byte of the file, or one byte of a known-answer
// vector (the copy is then signed again so that only the vector is wrong).
#include "aesmodule.h"

#include "cipher/cipher.h"
#include "digest/digest.h"
#include "module/module.h"
#include "support/child.h"
#include "support/elf_symbols.h"
#include "support/host_program.h"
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

// The module state that the loaded library's start-up recorded.
int32_t recorded_state(const loaded_module &m, const std::string &path)
{
    const std::optional<uint64_t> offset = find_symbol(path, "module_state", true);
    EXPECT_TRUE(offset.has_value()) << "module_state not in the symbol table of " << path;
    return offset ? *reinterpret_cast<const int32_t *>(m.base + *offset) : -1;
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
        EXPECT_EQ(recorded_state(m, copy.path()), STATE_OPERATIONAL);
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
            EXPECT_EQ(recorded_state(m, copy.path()), STATE_DIGEST_FAILED);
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
        EXPECT_EQ(recorded_state(m, copy.path()), STATE_DIGEST_FAILED)
            << "a wrong SHA-512 answer is a digest failure";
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
        EXPECT_EQ(recorded_state(m, copy.path()), STATE_CIPHER_FAILED);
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

// Runs the plain host program on the library, with its standard output on
// a pipe (or on /dev/full, where every write fails, if asked), and its
// standard error on the same pipe if asked (else another).
host_result run_startup_host(const std::string &mode, const std::string &library, bool one_pipe,
                             bool stdout_on_full_device = false)
{
    return run_host({.emulator = AESMODULE_EMULATOR,
                     .program = AESMODULE_STARTUP_HOST,
                     .args = {mode, library},
                     .stderr_on_stdout = one_pipe,
                     .stdout_on_full_device = stdout_on_full_device});
}

// A host whose standard output is a pipe buffers it fully. The lines of a
// failed start-up must reach the pipe before the host aborts.
TEST(StartupOutput, HostThatAbortsAfterAFailedStartUpLosesNoLine)
{
    library_copy copy;
    fs::remove(copy.signature());
    const host_result r = run_startup_host("abort", copy.path(), false);
    EXPECT_EQ(r.signal, SIGABRT) << "exit code " << r.exit_code << "\n" << r.err;
    EXPECT_EQ(r.out, up_to_checksum + "Unable to find signature file " + copy.signature() + "\n" +
                         "Verification of library checksum FAIL\n");
}

// Children that a host forks after loading the library and that end with
// exit() do not print the start-up lines again.
TEST(StartupOutput, ForkingHostPrintsTheLinesOnce)
{
    library_copy copy;
    const host_result r = run_startup_host("fork", copy.path(), false);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, startup_lines);
    EXPECT_EQ(r.err, "");
}

// With both streams on one pipe, the read error on standard error comes
// after the lines printed before it, in order.
TEST(StartupOutput, ReadErrorKeepsItsPlaceAmongTheLines)
{
    library_copy copy;
    const host_result r = run_startup_host("read-error", copy.path(), true);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, up_to_checksum + "Error while reading: Input/output error\n" +
                         "Verification of library checksum FAIL\n");
}

// With standard output on /dev/full the flush before the read error's
// message fails (ENOSPC); the message still names the read's own error.
TEST(StartupOutput, ReadErrorNamesTheReadsErrorWhenStandardOutputFails)
{
    library_copy copy;
    const host_result r = run_startup_host("read-error", copy.path(), false, true);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error while reading: Input/output error\n");
}

// Replaces a file by a FIFO once, at the moment start-up opens it, that is
// after start-up has looked at the name: the open hook renames a FIFO over
// the file just before the open goes ahead. With content, the FIFO holds it,
// written through a descriptor the hook keeps open for reading and writing
// (so the FIFO has a writer and its contents wait to be read).
struct fifo_swap {
    std::string target;
    std::string content;
    int holder = -1;
};
fifo_swap pending_swap;

void swap_for_fifo(const char *path)
{
    if (pending_swap.target.empty() || pending_swap.target != path)
        return;
    const std::string target = pending_swap.target;
    pending_swap.target.clear();  // the hook's own open below goes straight through
    const std::string fifo = target + ".fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << fifo << ": " << std::strerror(errno);
        return;
    }
    if (!pending_swap.content.empty()) {
        pending_swap.holder = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(pending_swap.holder, 0) << std::strerror(errno);
        EXPECT_EQ(write(pending_swap.holder, pending_swap.content.data(), pending_swap.content.size()),
                  static_cast<ssize_t>(pending_swap.content.size()));
    }
    EXPECT_EQ(rename(fifo.c_str(), target.c_str()), 0) << std::strerror(errno);
}

// The signature file or the library file becomes a FIFO between start-up's
// look at the name and its open. The open must not wait for a writer, and
// the FIFO must not be read, even one that holds the right signature:
// start-up fails as for any file that is not a regular file, and returns.
TEST(Startup, FileSwappedForAFifoAtItsOpenIsRefused)
{
    struct row {
        const char *name;
        bool library;        // else the signature file
        bool holds_signature;
        std::string out;
        std::string err;
    };
    const row rows[] = {
        {"signature file, FIFO without a writer", false, false,
         "Unable to extract valid signature from file\n", ""},
        {"signature file, FIFO holding the signature", false, true,
         "Unable to extract valid signature from file\n", ""},
        {"library file, FIFO without a writer", true, false, "",
         "Error while reading: Invalid argument\n"},
    };
    for (const row &c : rows) {
        library_copy copy;
        const std::vector<uint8_t> signature = read_file(copy.signature());
        const child_result r = run_in_child([&] {
            alarm(60);  // an open or read that waits fails instead of hanging the suite
            pending_swap.target = c.library ? copy.path() : copy.signature();
            if (c.holds_signature)
                pending_swap.content.assign(signature.begin(), signature.end());
            set_open_hook(swap_for_fifo);
            const loaded_module m = load_module(copy.path());
            set_open_hook(nullptr);
            ASSERT_NE(m.handle, nullptr);
            EXPECT_TRUE(pending_swap.target.empty()) << "start-up did not open " << pending_swap.target;
            EXPECT_EQ(m.getstatus(), -1);
            // The copy may be a FIFO now: its symbols are read from the
            // built library, which has the same bytes.
            EXPECT_EQ(recorded_state(m, AESMODULE_LIBRARY_PATH), STATE_DIGEST_FAILED);
        });
        EXPECT_CHILD_PASSED(r) << c.name;
        EXPECT_EQ(r.out, up_to_checksum + c.out + "Verification of library checksum FAIL\n") << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// A call in progress that holds the lock: the thread that makes it stops in
// the lock's release (the unlock hook, before the real unlock) until the
// test lets it go. The unloading thread announces when it asks for the lock.
struct lock_watch {
    std::mutex mutex;
    std::condition_variable changed;
    pthread_mutex_t *module_lock = nullptr;
    bool holding = false;
    bool released = false;
    bool unload_asks_for_lock = false;
    bool unload_returned = false;
};
lock_watch watch;
thread_local bool stop_in_unlock = false;
thread_local bool announce_lock = false;

void hold_in_unlock(pthread_mutex_t *mutex)
{
    if (!stop_in_unlock || mutex != watch.module_lock)
        return;
    stop_in_unlock = false;
    std::unique_lock<std::mutex> lock(watch.mutex);
    watch.holding = true;
    watch.changed.notify_all();
    watch.changed.wait(lock, [] { return watch.released; });
}

void see_lock(pthread_mutex_t *mutex)
{
    if (!announce_lock || mutex != watch.module_lock)
        return;
    announce_lock = false;
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.unload_asks_for_lock = true;
    watch.changed.notify_all();
}

// The unload hook, run while fips_setkey holds the lock (stopped at its
// unlock with the new key loaded), waits for that call: until the call ends
// it has not returned and the key is still there; afterwards it is wiped.
TEST(Shutdown, UnloadWipeWaitsForACallThatHoldsTheLock)
{
    library_copy copy;
    const child_result r = run_in_child([&] {
        alarm(60);
        const loaded_module m = load_module(copy.path());
        ASSERT_NE(m.handle, nullptr);
        ASSERT_EQ(m.getstatus(), 0);
        const std::optional<uint64_t> hook = find_symbol(copy.path(), "on_library_unload");
        const std::optional<uint64_t> lock = find_symbol(copy.path(), "module_lock", true);
        ASSERT_TRUE(hook.has_value());
        ASSERT_TRUE(lock.has_value());
        auto on_unload = reinterpret_cast<void (*)()>(m.base + *hook);
        const cipher_key *key = key_context(m, copy.path());
        ASSERT_NE(key, nullptr);
        watch.module_lock = reinterpret_cast<pthread_mutex_t *>(m.base + *lock);
        set_lock_hook(see_lock);
        set_unlock_hook(hold_in_unlock);

        std::atomic<int32_t> set_result{99};
        std::thread caller([&] {
            stop_in_unlock = true;
            set_result = m.setkey(key256.data(), 256);
        });
        {
            std::unique_lock<std::mutex> hold(watch.mutex);
            watch.changed.wait(hold, [] { return watch.holding; });
        }
        std::thread unloader([&] {
            announce_lock = true;
            on_unload();
            std::lock_guard<std::mutex> hold(watch.mutex);
            watch.unload_returned = true;
            watch.changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> hold(watch.mutex);
            watch.changed.wait(hold, [] { return watch.unload_asks_for_lock || watch.unload_returned; });
            EXPECT_FALSE(watch.unload_returned) << "the unload hook returned while a call held the lock";
            EXPECT_FALSE(is_wiped(key)) << "the key was wiped while a call held the lock";
            watch.released = true;
        }
        watch.changed.notify_all();
        caller.join();
        unloader.join();
        set_lock_hook(nullptr);
        set_unlock_hook(nullptr);
        EXPECT_EQ(set_result.load(), 1);
        EXPECT_TRUE(is_wiped(key)) << "the unload hook did not wipe the key";
        EXPECT_EQ(m.getstatus(), 0);
    });
    EXPECT_CHILD_PASSED(r);
}

// Every release of the module lock by the loading thread during start-up,
// and whether the key context was wiped at that moment.
struct release_record {
    std::string path;
    uint64_t lock_offset = 0;
    uint64_t key_offset = 0;
    int releases = 0;
    int releases_with_key = 0;
};
release_record releases;
thread_local bool watch_releases = false;

void record_release(pthread_mutex_t *mutex)
{
    if (!watch_releases)
        return;
    // dlopen has not returned yet: the library is found by its mapping.
    const uintptr_t base = mapped_base(releases.path);
    if (base == 0 || mutex != reinterpret_cast<pthread_mutex_t *>(base + releases.lock_offset))
        return;
    ++releases.releases;
    if (!is_wiped(reinterpret_cast<const cipher_key *>(base + releases.key_offset)))
        ++releases.releases_with_key;
}

// Start-up releases the lock only once the AES known-answer test's key is
// wiped, whether that test passed or failed: no caller waiting for the lock
// can find the test key loaded.
TEST(Startup, LockIsNeverReleasedWithTheTestKeyLoaded)
{
    const cipher_vector_pieces vector = fetch_cipher_vector();
    for (const bool aes_fails : {false, true}) {
        SCOPED_TRACE(aes_fails ? "AES known answer fails" : "every test passes");
        library_copy copy;
        if (aes_fails)
            copy.corrupt(vector.ciphertext, static_cast<size_t>(vector.ciphertext_len), 0);
        const std::optional<uint64_t> lock = find_symbol(copy.path(), "module_lock", true);
        const std::optional<uint64_t> key = find_symbol(copy.path(), "module_key", true);
        ASSERT_TRUE(lock.has_value());
        ASSERT_TRUE(key.has_value());
        const child_result r = run_in_child([&] {
            releases = {copy.path(), *lock, *key, 0, 0};
            set_unlock_hook(record_release);
            watch_releases = true;
            const loaded_module m = load_module(copy.path());
            watch_releases = false;
            set_unlock_hook(nullptr);
            ASSERT_NE(m.handle, nullptr);
            EXPECT_GE(releases.releases, 1) << "start-up never released the module lock";
            EXPECT_EQ(releases.releases_with_key, 0)
                << "start-up released the module lock with the test key loaded";
            EXPECT_EQ(m.getstatus(), aes_fails ? -1 : 0);
        });
        EXPECT_CHILD_PASSED(r);
    }
}

} // namespace
