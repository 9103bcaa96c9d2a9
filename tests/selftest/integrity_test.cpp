// SPDX-License-Identifier: Apache-2.0
// The library integrity check on fixture files in a temporary directory:
// every signature-file outcome with its exact output, library files of
// awkward sizes, long paths, FIFOs and devices (never opened), read errors
// with their own errno, and no descriptor left open.
//
// Expected digests: the "abc" library file uses the SHA-512 of "abc" from
// FIPS 180-2 Appendix C.1. The other fixtures' digests are computed here with
// the module's own digest_start/update/finish over the whole content in one
// update; SHA-512 itself is proved by its own CAVP tests, and what matters
// here is that the check reads the file whole, in chunks, and compares.
#include "selftest/selftest.h"

#include "digest/digest.h"
#include "support/child.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <string>
#include <vector>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// This binary is linked with --wrap=close (see CMakeLists.txt): every
// close sets errno to EBADF after the real call, so that a read error
// reported after closing the library file would name the wrong error.
extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd)
{
    const int result = __real_close(fd);
    errno = EBADF;
    return result;
}

namespace {

// SHA-512("abc"), FIPS 180-2 Appendix C.1.
const std::string abc_digest =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

const std::string ok_line = "Comparing signatures... OK\n";
const std::string fail_line = "Comparing signatures... FAIL\n";
const std::string invalid_line = "Unable to extract valid signature from file\n";

std::string sha512_hex(const std::string &data)
{
    digest_state state;
    uint8_t digest[64];
    digest_start(&state);
    digest_update(&state, reinterpret_cast<const uint8_t *>(data.data()),
                  static_cast<uint32_t>(data.size()));
    digest_finish(&state, digest);
    return to_hex(digest, sizeof digest);
}

// Arbitrary bytes, NUL and newline included.
std::string fixture_bytes(size_t len)
{
    std::string data(len, '\0');
    for (size_t i = 0; i < len; ++i)
        data[i] = static_cast<char>(((i * 167 + 13) ^ (i >> 7)) & 0xFF);
    return data;
}

std::string upper_case(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Letters alternate between upper and lower case.
std::string mixed_case(std::string text)
{
    bool up = false;
    for (char &c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            if (up)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            up = !up;
        }
    }
    return text;
}

// The same digits with digit k replaced by another hexadecimal digit.
std::string change_digit(std::string text, size_t k)
{
    text[k] = text[k] == '0' ? '1' : '0';
    return text;
}

void write_file(const std::string &path, const std::string &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    EXPECT_EQ(std::fclose(f), 0);
}

// Runs the check in a child and compares its result, standard output and
// standard error.
void expect_check(const char *path, int result, const std::string &out,
                  const std::string &err = "")
{
    const child_result r =
        run_in_child([path, result] { EXPECT_EQ(verify_library_file(path), result); });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

void expect_check(const std::string &path, int result, const std::string &out,
                  const std::string &err = "")
{
    expect_check(path.c_str(), result, out, err);
}

std::string missing_line(const std::string &signature_path)
{
    return "Unable to find signature file " + signature_path + "\n";
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return std::remove(path);
}

// A fresh directory under /tmp with a short name, so that the fixtures have
// ordinary short paths (the long-path tests build theirs on purpose),
// removed with its contents afterwards.
class IntegrityCheck : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/aesmodule_integrity_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }

    void TearDown() override
    {
        if (!dir.empty()) {
            EXPECT_EQ(nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS), 0);
        }
    }

    std::string at(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
};

struct signature_case {
    const char *name;
    std::string content;
    int result;
    std::string out;
};

TEST_F(IntegrityCheck, SignatureFileContents)
{
    const std::string library = at("lib.so");
    write_file(library, "abc");
    const std::string &d = abc_digest;

    const signature_case cases[] = {
        {"lower_case_and_newline", d + "\n", 1, ok_line},
        {"upper_case_and_newline", upper_case(d) + "\n", 1, ok_line},
        {"mixed_case_and_newline", mixed_case(d) + "\n", 1, ok_line},
        {"exactly_128_digits", d, 1, ok_line},
        {"sha512sum_line", d + "  lib.so\n", 1, ok_line},
        {"more_digits_after_128", d + "0123456789abcdef\n", 1, ok_line},
        {"first_digit_changed", change_digit(d, 0) + "\n", 0, fail_line},
        {"last_digit_changed", change_digit(d, 127) + "\n", 0, fail_line},
        {"preceded_by_blank", " " + d + "\n", -1, invalid_line},
        {"127_digits_and_newline", d.substr(0, 127) + "\n", -1, invalid_line},
        {"127_digits_only", d.substr(0, 127), -1, invalid_line},
        {"empty_file", "", -1, invalid_line},
        {"0x_prefix", "0x" + d + "\n", -1, invalid_line},
        {"nul_among_digits", d.substr(0, 100) + std::string(1, '\0') + d.substr(101) + "\n",
         -1, invalid_line},
        {"non_digit_as_128th_byte", d.substr(0, 127) + "g\n", -1, invalid_line},
    };
    for (const signature_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(library + ".sha512", c.content);
        expect_check(library, c.result, c.out);
    }
}

// A good signature, then the same one cut to 127 digits, in one process: the
// short read must fail on its own length, whatever the buffer still holds
// from the check before (in a fresh process that byte is rarely a digit).
TEST_F(IntegrityCheck, ShortSignatureAfterAGoodOneIsInvalid)
{
    const std::string library = at("lib.so");
    write_file(library, "abc");
    const child_result r = run_in_child([&] {
        write_file(library + ".sha512", abc_digest);
        EXPECT_EQ(verify_library_file(library.c_str()), 1);
        write_file(library + ".sha512", abc_digest.substr(0, 127));
        EXPECT_EQ(verify_library_file(library.c_str()), -1);
    });
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, ok_line + invalid_line);
    EXPECT_EQ(r.err, "");
}

// The characters just outside each digit range, in a high and a low digit.
TEST_F(IntegrityCheck, CharactersNextToTheDigitRangesAreRejected)
{
    const std::string library = at("lib.so");
    write_file(library, "abc");
    for (const char c : std::string("/:@G`g")) {
        for (const size_t k : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(std::string("character ") + c + " at " + std::to_string(k));
            std::string content = abc_digest + "\n";
            content[k] = c;
            write_file(library + ".sha512", content);
            expect_check(library, -1, invalid_line);
        }
    }
}

// What sits at the library's path and at its signature's: a file with the
// right contents, nothing, or a directory.
enum class entry { file, missing, directory };

struct file_case {
    const char *name;
    entry library;
    entry signature;
    int result;
    std::string (*out)(const std::string &signature_path);
    const char *err;
};

TEST_F(IntegrityCheck, MissingFilesAndDirectories)
{
    const file_case cases[] = {
        {"missing_signature_file", entry::file, entry::missing, -3, missing_line, ""},
        // A directory is there but is not a regular file: not a missing
        // file but an invalid signature.
        {"signature_file_is_a_directory", entry::file, entry::directory, -1,
         [](const std::string &) { return invalid_line; }, ""},
        {"library_file_missing", entry::missing, entry::file, -2,
         [](const std::string &) { return std::string(); },
         "Error while reading: No such file or directory\n"},
        // A directory is not a regular file, so it is never read.
        {"library_is_a_directory", entry::directory, entry::file, -2,
         [](const std::string &) { return std::string(); },
         "Error while reading: Is a directory\n"},
    };
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string library = at(std::string(c.name) + ".so");
        const std::string signature = library + ".sha512";
        const auto place = [](const std::string &path, entry what, const std::string &content) {
            if (what == entry::file) {
                write_file(path, content);
            } else if (what == entry::directory) {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
            }
        };
        place(library, c.library, "abc");
        place(signature, c.signature, abc_digest + "\n");
        expect_check(library, c.result, c.out(signature), c.err);
    }
}

// Root reads a file of mode 000 anyway, so as root the child gives up its
// privileges first (the directory and library stay reachable for it).
TEST_F(IntegrityCheck, UnreadableSignatureFileCountsAsMissing)
{
    const std::string library = at("lib.so");
    const std::string signature = library + ".sha512";
    write_file(library, "abc");
    write_file(signature, abc_digest + "\n");
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(library.c_str(), 0644), 0);
    ASSERT_EQ(chmod(signature.c_str(), 0), 0);

    constexpr int cannot_drop_root = 77;
    const child_result r = run_in_child([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            std::fflush(nullptr);
            _exit(cannot_drop_root);
        }
        ASSERT_NE(access(signature.c_str(), R_OK), 0) << "signature file still readable";
        EXPECT_EQ(verify_library_file(library.c_str()), -3);
    });
    if (r.exit_code == cannot_drop_root)
        GTEST_SKIP() << "running as root and unable to switch to an unprivileged user, "
                        "so a file of mode 000 stays readable";
    EXPECT_CHILD_PASSED(r);
    EXPECT_EQ(r.out, missing_line(signature));
    EXPECT_EQ(r.err, "");
}

// Sizes around the 128-byte block and the 4 KiB chunk the file is read in: a
// multiple of the chunk ends with a read of no bytes, and the digest must
// still be that of the whole file.
TEST_F(IntegrityCheck, LibraryFilesOfEverySizeAreHashedWhole)
{
    for (const size_t size : {0, 1, 111, 112, 127, 128, 129, 255, 256, 1000, 4095, 4096, 4097, 8192, 8320}) {
        SCOPED_TRACE("library of " + std::to_string(size) + " bytes");
        const std::string library = at("lib" + std::to_string(size) + ".so");
        const std::string data = fixture_bytes(size);
        write_file(library, data);
        write_file(library + ".sha512", sha512_hex(data) + "\n");
        expect_check(library, 1, ok_line);
    }
}

// The signature file's name is the whole path with ".sha512". A name built
// from a cut of the path (as a fixed-size name buffer would make it) could
// open a decoy: another file's signature, planted at the name that the cut
// gives. Decoys sit at every cut that ends within the file name; none is
// used, whether it holds another digest or the right one.
TEST_F(IntegrityCheck, LongPathUsesTheWholeNameForTheSignature)
{
    const std::string library =
        at("a_library_file_name_long_enough_for_a_fixed_name_buffer_to_cut_it.so");
    const std::string signature = library + ".sha512";
    std::vector<std::string> decoys;
    for (size_t cut = at("").size() + 1; cut < library.size(); ++cut)
        decoys.push_back(library.substr(0, cut) + ".sha512");

    const std::string data = fixture_bytes(300);
    write_file(library, data);
    write_file(signature, sha512_hex(data) + "\n");
    for (const std::string &decoy : decoys)
        write_file(decoy, abc_digest + "\n");
    expect_check(library, 1, ok_line);

    ASSERT_EQ(std::remove(signature.c_str()), 0);
    for (const std::string &decoy : decoys)
        write_file(decoy, sha512_hex(data) + "\n");
    expect_check(library, -3, missing_line(signature));
}

// The longest path whose signature name (path, ".sha512", NUL) fits PATH_MAX
// works; one character more, or a path far beyond PATH_MAX, is reported with
// the whole name.
TEST_F(IntegrityCheck, PathsAtAndBeyondPathMax)
{
    const size_t longest = PATH_MAX - sizeof(".sha512");
    // Directories of 200-character names until the rest fits one file name
    // that still leaves room for ".sha512" within NAME_MAX.
    std::string parent = dir;
    while (longest - parent.size() > 249) {
        parent += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(parent.c_str(), 0700), 0) << parent.size();
    }
    const std::string library = parent + "/" + std::string(longest - parent.size() - 1, 'f');
    ASSERT_EQ(library.size(), longest);

    const std::string data = fixture_bytes(200);
    write_file(library, data);
    write_file(library + ".sha512", sha512_hex(data) + "\n");
    expect_check(library, 1, ok_line);

    const std::string one_more = library + "g";
    expect_check(one_more, -3, missing_line(one_more + ".sha512"));

    const std::string far_beyond = dir + "/" + std::string(2 * PATH_MAX, 'x');
    expect_check(far_beyond, -3, missing_line(far_beyond + ".sha512"));
}

// Only regular files are read. A FIFO without a writer would block the
// read for good (and with it dlopen); a device may never end (/dev/zero) or
// act on being opened. A symbolic link to a regular file is fine. Each case
// runs under an alarm, so that a check that blocks fails instead of hanging.
TEST_F(IntegrityCheck, OnlyRegularFilesAreRead)
{
    const std::string library = at("lib.so");
    write_file(library, "abc");
    const std::string signature = at("lib.sig");
    write_file(signature, abc_digest + "\n");
    const std::string fifo = at("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string invalid_argument = "Error while reading: Invalid argument\n";

    // The checked path and its signature file are symbolic links to these.
    struct row {
        const char *name;
        std::string library;
        std::string signature;
        int result;
        std::string out;
        std::string err;
    };
    const row rows[] = {
        {"signature is a FIFO", library, fifo, -1, invalid_line, ""},
        {"signature is a character device", library, "/dev/zero", -1, invalid_line, ""},
        {"both are links to regular files", library, signature, 1, ok_line, ""},
        {"library is a FIFO", fifo, signature, -2, "", invalid_argument},
        {"library is a character device", "/dev/zero", signature, -2, "", invalid_argument},
    };
    int n = 0;
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        const std::string checked = at("link" + std::to_string(++n) + ".so");
        ASSERT_EQ(symlink(c.library.c_str(), checked.c_str()), 0);
        ASSERT_EQ(symlink(c.signature.c_str(), (checked + ".sha512").c_str()), 0);
        const child_result r = run_in_child([&] {
            alarm(30);
            EXPECT_EQ(verify_library_file(checked.c_str()), c.result);
        });
        EXPECT_CHILD_PASSED(r);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A process blocked in opening a FIFO for writing, as it stays until some
// process opens the FIFO for reading.
class blocked_writer {
public:
    explicit blocked_writer(const std::string &fifo)
    {
        pid_ = fork();
        if (pid_ == 0) {
            // Without SA_RESTART, the signal ends an open still waiting for
            // a reader with EINTR; one that a reader has released succeeds.
            struct sigaction action = {};
            action.sa_handler = [](int) {};
            sigaction(SIGUSR1, &action, nullptr);
            const int fd = open(fifo.c_str(), O_WRONLY);
            _exit(fd >= 0 ? released_code : errno == EINTR ? waiting_code : 2);
        }
    }
    ~blocked_writer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    blocked_writer(const blocked_writer &) = delete;
    blocked_writer &operator=(const blocked_writer &) = delete;

    // Waits (for at most 20 s) until the writer sleeps in the FIFO's open:
    // its wait channel names the wait for a reader where the kernel shows
    // it, else the process is asleep.
    bool wait_until_blocked() const
    {
        const std::string proc = "/proc/" + std::to_string(pid_);
        for (int i = 0; i < 20000; ++i) {
            std::string wchan;
            std::getline(std::ifstream(proc + "/wchan"), wchan);
            std::string stat;
            std::getline(std::ifstream(proc + "/stat"), stat);
            const size_t close_paren = stat.rfind(')');
            const bool asleep = close_paren != std::string::npos && close_paren + 2 < stat.size() &&
                                stat[close_paren + 2] == 'S';
            if (wchan == "wait_for_partner" || (asleep && (wchan.empty() || wchan == "0")))
                return true;
            const timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        return false;
    }

    // Ends the writer; true when its open was still waiting, that is, no
    // process opened the FIFO for reading while it waited.
    bool still_blocked()
    {
        kill(pid_, SIGUSR1);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the writer's open failed";
        return WIFEXITED(status) && WEXITSTATUS(status) == waiting_code;
    }

private:
    static constexpr int waiting_code = 0;
    static constexpr int released_code = 1;
    pid_t pid_ = -1;
};

// A pseudo-terminal's device file, which no other process opens, watched for
// opens.
class watched_terminal {
public:
    watched_terminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        const char *name = ptsname(master_);
        if (name == nullptr)
            return;
        path_ = name;
        events_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (events_ < 0 || inotify_add_watch(events_, path_.c_str(), IN_OPEN) < 0)
            path_.clear();
    }
    ~watched_terminal()
    {
        if (events_ >= 0)
            close(events_);
        if (master_ >= 0)
            close(master_);
    }
    watched_terminal(const watched_terminal &) = delete;
    watched_terminal &operator=(const watched_terminal &) = delete;

    // Empty when the machine offers no pseudo-terminal or no inotify.
    const std::string &path() const { return path_; }

    // Whether the device was opened since the last call (and forgets it).
    bool opened()
    {
        char events[4096];
        bool any = false;
        while (read(events_, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int master_ = -1;
    int events_ = -1;
    std::string path_;
};

// A FIFO or a device is refused from its name alone and never opened: a
// FIFO's open would release a writer that waits for a reader, a device's
// open may act on the device. The writer blocked on the FIFO stays blocked,
// and the terminal device sees no open. Each detector is first shown to
// see an open of its own.
TEST_F(IntegrityCheck, FifosAndDevicesAreNeverOpened)
{
    const std::string library = at("lib.so");
    write_file(library, "abc");
    const std::string signature = at("lib.sig");
    write_file(signature, abc_digest + "\n");
    const std::string fifo = at("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    watched_terminal terminal;

    {
        blocked_writer writer(fifo);
        ASSERT_TRUE(writer.wait_until_blocked()) << "the writer never blocked in its open";
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        close(reader);
        EXPECT_FALSE(writer.still_blocked()) << "an open for reading does not release the writer";
    }
    if (!terminal.path().empty()) {
        const int fd = open(terminal.path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_TRUE(terminal.opened()) << "an open of the terminal is not seen";
    }

    struct row {
        const char *name;
        bool library_special;  // else the signature file is the special file
        bool terminal;         // else the FIFO
        int result;
        std::string out;
        std::string err;
    };
    const row rows[] = {
        {"signature is a FIFO", false, false, -1, invalid_line, ""},
        {"library is a FIFO", true, false, -2, "", "Error while reading: Invalid argument\n"},
        {"signature is a terminal", false, true, -1, invalid_line, ""},
        {"library is a terminal", true, true, -2, "", "Error while reading: Invalid argument\n"},
    };
    int n = 0;
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        if (c.terminal && terminal.path().empty()) {
            std::printf("skipped \"%s\": no pseudo-terminal or no inotify here\n", c.name);
            continue;
        }
        const std::string special = c.terminal ? terminal.path() : fifo;
        const std::string checked = at("special" + std::to_string(++n) + ".so");
        ASSERT_EQ(symlink((c.library_special ? special : library).c_str(), checked.c_str()), 0);
        ASSERT_EQ(symlink((c.library_special ? signature : special).c_str(),
                          (checked + ".sha512").c_str()), 0);
        std::unique_ptr<blocked_writer> writer;
        if (!c.terminal) {
            writer = std::make_unique<blocked_writer>(fifo);
            ASSERT_TRUE(writer->wait_until_blocked()) << "the writer never blocked in its open";
        }
        const child_result r = run_in_child([&] {
            alarm(30);
            EXPECT_EQ(verify_library_file(checked.c_str()), c.result);
        });
        EXPECT_CHILD_PASSED(r);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (c.terminal) {
            EXPECT_FALSE(terminal.opened()) << "the check opened the terminal device";
        } else {
            EXPECT_TRUE(writer->still_blocked()) << "the check opened the FIFO";
        }
    }
}

// A read of the library file that fails (a link to /proc/self/mem, whose
// read at offset 0 fails with EIO) is reported with the read's own error,
// although close changes errno (this binary's close sets EBADF) and so does
// the flush of standard output before the message where standard output
// cannot be written (/dev/full: ENOSPC).
TEST_F(IntegrityCheck, ReadErrorNamesTheReadsOwnError)
{
    const std::string library = at("mem.so");
    ASSERT_EQ(symlink("/proc/self/mem", library.c_str()), 0);
    write_file(library + ".sha512", abc_digest + "\n");
    {
        const int mem = open(library.c_str(), O_RDONLY);
        ASSERT_GE(mem, 0);
        char byte;
        const bool fails_with_eio = read(mem, &byte, 1) < 0 && errno == EIO;
        __real_close(mem);
        if (!fails_with_eio)
            GTEST_SKIP() << "reading /proc/self/mem at offset 0 does not fail with EIO here";
    }
    for (const bool stdout_full : {false, true}) {
        SCOPED_TRACE(stdout_full ? "standard output on /dev/full" : "standard output on a file");
        const child_result r = run_in_child([&] {
            // Output waiting in standard output's buffer when the check
            // flushes it.
            std::printf("pending output");
            const int saved = dup(STDOUT_FILENO);
            if (stdout_full) {
                const int full = open("/dev/full", O_WRONLY);
                ASSERT_GE(full, 0);
                ASSERT_EQ(dup2(full, STDOUT_FILENO), STDOUT_FILENO);
                __real_close(full);
            }
            const int result = verify_library_file(library.c_str());
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            __real_close(saved);
            std::clearerr(stdout);
            EXPECT_EQ(result, -2);
        });
        EXPECT_CHILD_PASSED(r);
        if (!stdout_full) {
            EXPECT_EQ(r.out, "pending output");
        }
        EXPECT_EQ(r.err, "Error while reading: Input/output error\n");
    }
}

TEST(IntegrityCheckPath, NullPathHasNoSignatureFile)
{
    expect_check(static_cast<const char *>(nullptr), -3,
                 "Unable to find signature file (library path unknown)\n");
}

// -1 when /proc/self/fd cannot be listed.
int open_descriptors()
{
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(fds))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(fds);
    return count;
}

TEST_F(IntegrityCheck, NoDescriptorIsLeftOpenOnAnyOutcome)
{
    if (open_descriptors() < 0)
        GTEST_SKIP() << "/proc/self/fd is not available";

    const std::string good = at("good.so");
    write_file(good, "abc");
    write_file(good + ".sha512", abc_digest + "\n");
    const std::string mismatch = at("mismatch.so");
    write_file(mismatch, "abd");
    write_file(mismatch + ".sha512", abc_digest + "\n");
    const std::string invalid = at("invalid.so");
    write_file(invalid, "abc");
    write_file(invalid + ".sha512", "0x" + abc_digest + "\n");
    const std::string unsigned_library = at("unsigned.so");
    write_file(unsigned_library, "abc");
    const std::string missing = at("missing.so");
    write_file(missing + ".sha512", abc_digest + "\n");
    const std::string directory = at("dir.so");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    write_file(directory + ".sha512", abc_digest + "\n");

    const child_result r = run_in_child([&] {
        const int before = open_descriptors();
        EXPECT_EQ(verify_library_file(good.c_str()), 1);
        EXPECT_EQ(verify_library_file(mismatch.c_str()), 0);
        EXPECT_EQ(verify_library_file(invalid.c_str()), -1);
        EXPECT_EQ(verify_library_file(unsigned_library.c_str()), -3);
        EXPECT_EQ(verify_library_file(missing.c_str()), -2);
        EXPECT_EQ(verify_library_file(directory.c_str()), -2);
        EXPECT_EQ(verify_library_file(nullptr), -3);
        EXPECT_EQ(open_descriptors(), before);
    });
    EXPECT_CHILD_PASSED(r);
}

} // namespace
