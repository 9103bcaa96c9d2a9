// SPDX-License-Identifier: Apache-2.0
// What the parts of aesmodule-cli share: the command line, the module's
// functions as loaded, the exit codes, the program's own messages, keys and
// the wipe of secrets, and the commands.
#ifndef AESMODULE_CLI_CLI_H
#define AESMODULE_CLI_CLI_H

#include "aesmodule.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// --- Conventions --------------------------------------------------------------

enum exit_code : int {
    exit_ok = 0,
    exit_usage = 1,       // bad arguments, bad input, unreadable or unwritable files
    exit_no_library = 2,  // the library cannot be loaded or lacks a function
    exit_not_usable = 3,  // the module failed its self-tests
    exit_refused = 4,     // an operation was refused, or a check failed
};

// A line of the program's own on standard error, "aesmodule-cli: " first;
// nothing under --quiet (set_quiet).
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Whether note() and the module's start-up lines are left out (--quiet).
void set_quiet(bool quiet);
bool quiet();
// A progress line (cli/progress.h) stands on standard error without its
// newline: the next line of the program's own starts on a line of its
// own. end_progress_line() ends it now.
void set_progress_line_open(bool open);
void end_progress_line();
// The same with "aesmodule-cli: error: " first.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same with "aesmodule-cli: warning: " first: something the user should
// know, which does not stop the command.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A line on standard output, exactly as given (plus the newline).
void print(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Clears len bytes with stores the compiler keeps (explicit_bzero).
void wipe(void *bytes, size_t len);

// --- The command line -----------------------------------------------------------

// The command line, with options taken out wherever they stood.
struct command_line {
    const char *command = nullptr;
    std::vector<char *> arguments;  // after the command; point into argv
    const char *library = nullptr;
    const char *key_file = nullptr;
    const char *key_format = nullptr;  // "hex", "raw", or null for either
    const char *in = nullptr;
    const char *out = nullptr;
    const char *request = nullptr;
    const char *expected = nullptr;
    bool key_stdin = false;
    bool binary = false;
    bool startup_to_stdout = false;
    bool quiet = false;  // -q, --quiet
    bool help = false;
    bool version = false;
};

// The text of --help.
extern const char usage_text[];

// Fills cl from argv; exit_ok, or exit_usage after saying what is wrong.
int parse_command_line(int argc, char **argv, command_line &cl);

// exit_ok if every option given applies to cl.command (and the options do
// not contradict each other); otherwise exit_usage after saying why.
int check_options_apply(const command_line &cl);

// --- The library ------------------------------------------------------------------

// The four exported functions, found with dlsym. The pointer types come from
// the public header, so a changed signature does not compile here.
struct module_api {
    decltype(&fips_setkey) setkey = nullptr;
    decltype(&fips_encrypt) encrypt = nullptr;
    decltype(&fips_decrypt) decrypt = nullptr;
    decltype(&fips_getstatus) getstatus = nullptr;
};

// The library as loaded: closed when it goes out of scope.
struct loaded_library {
    void *handle = nullptr;
    std::string path;  // the file the loader opened
    module_api api;
    std::string startup_lines;  // what the module printed while it loaded

    loaded_library() = default;
    loaded_library(const loaded_library &) = delete;
    loaded_library &operator=(const loaded_library &) = delete;
    ~loaded_library();
};

// Loads the library that cl names (or the one found beside the program, in
// its installation, or by the loader) with the module's start-up lines on
// standard error unless cl asks for standard output or --quiet, keeping
// them in lib.startup_lines, and binds the four functions. exit_ok, or
// exit_no_library after saying why.
int load(const command_line &cl, loaded_library &lib);

// The memory the process has locked, in kB (VmLck in /proc/self/status),
// or -1 if that cannot be read.
long locked_kilobytes();

// Warns when loading the library locked no memory: locked_before is
// locked_kilobytes() before the load. The module locks its key page at
// load where RLIMIT_MEMLOCK allows, and stays silent when it cannot.
void warn_if_key_page_unlocked(long locked_before);

// load, then require_operational.
int load_operational(const command_line &cl, loaded_library &lib);

// The meaning of a fips_getstatus result, in words.
const char *status_meaning(int32_t status);

// Where the program looks for the library before the loader's own search,
// in order: beside the program (the build tree, or a board where both were
// copied into one directory), then in the library directory of its own
// installation, each by the SONAME and then by the development name.
std::vector<std::string> library_candidates();

// Whether a file (or a link, dangling or not) is there by that name.
bool file_exists(const std::string &path);

// exit_ok when the module is operational (status 0 or 1); otherwise says why
// it is not (for status -1 also which self-test failed, from its start-up
// lines, and what to do) and gives exit_not_usable.
int require_operational(const loaded_library &lib);

// The self-test that start-up lines report as failed, with what the test
// said ("library checksum (Unable to find signature file X.sha512)"), or
// empty if none failed.
std::string failed_self_test(const std::string &startup_lines);

// Says which self-test failed, read from lib's start-up lines, and what to
// do about it; nothing if the lines name none.
void report_refusal(const loaded_library &lib);

// --- Keys -------------------------------------------------------------------------

// A key held by the program: wiped when it goes out of scope.
struct secret_key {
    uint8_t bytes[32] = {};
    size_t size = 0;

    secret_key() = default;
    secret_key(const secret_key &) = delete;
    secret_key &operator=(const secret_key &) = delete;
    ~secret_key();

    int32_t bits() const { return static_cast<int32_t>(8 * size); }
};

// How a key file or standard input is read: hex text or raw bytes, by
// what the contents are, or only the one --key-format names.
enum class key_encoding { either, hex, raw };

// A key in hex text (KEYHEX): 32, 48 or 64 digits. what names the source in
// messages. exit_ok, or exit_usage after saying what is wrong.
int decode_key_hex(std::string_view text, const char *what, secret_key &key);

// A key read from a descriptor (standard input) or a file. Text (printable
// ASCII and white space only) is hex: 32, 48 or 64 digits, white space
// around them allowed (a trailing newline included); other text is refused,
// naming its first character that is not a hex digit. Other contents are
// raw bytes, and must be exactly 16, 24 or 32 of them. encoding may force
// either reading (raw: any bytes, text too). exit_ok, or exit_usage after
// saying what is wrong.
int read_key(int fd, const char *what, key_encoding encoding, secret_key &key);
int read_key_file(const char *path, key_encoding encoding, secret_key &key);

// --- Output files ----------------------------------------------------------------

// A file that a command reads while it writes its output: fd is open on
// it, name names it in messages ("--in FILE").
struct output_source {
    int fd;
    const char *name;
};

// The descriptor that an --out path names itself rather than a file: 1 for
// "-" and /dev/stdout, 2 for /dev/stderr, N for /dev/fd/N; -1 for any other
// path.
int output_descriptor(const char *path);

// Where the results of a command go, so that no file is ever half-written
// or destroyed. A descriptor (output_descriptor: standard output, standard
// error, /dev/fd/N) is written as the results come, after whatever was
// written to it before. A regular file, or the regular file that a
// symbolic link names, is written to a temporary file in its directory,
// which commit() renames over it once everything has been written: until
// then the file that was there is unchanged, and an error, the destructor,
// or SIGINT, SIGTERM, SIGHUP or SIGPIPE (which then end the program as they
// would have) removes the temporary file. The new file keeps the mode of
// the one it replaces and, where the process may give it them, its owner
// and group. A regular file with more than one hard link is refused.
// Anything else (a device, a FIFO) is written in place and never replaced.
class output_file {
public:
    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file();

    // Opens path for writing. sources are the files the results are made
    // from: a path or a descriptor that names one of them is refused. false
    // after saying why.
    bool open(const char *path, std::initializer_list<output_source> sources);

    // The stream to write to, and its name for messages.
    FILE *stream() const { return file_; }
    const char *name() const { return name_.c_str(); }
    // Whether the output goes where standard error goes.
    bool to_standard_error() const { return to_standard_error_; }

    // Writes len bytes; false after saying why.
    bool write(const void *data, size_t len);

    // Completes the output: flushes, and replaces the regular file with
    // what was written. false after saying why; the previous file is then
    // unchanged.
    bool commit();

private:
    // The steps of open, each false after saying why.
    bool refuse_if_source(const struct stat &out, std::initializer_list<output_source> sources);
    bool open_descriptor(int fd, std::initializer_list<output_source> sources);
    bool open_in_place(int fd, const struct stat &out);
    bool choose_replaced_file(const struct stat &out);
    bool create_temporary();
    bool keep_owner(int fd);

    void report_write_error(int error);  // error: the failing call's errno
    void discard();

    FILE *file_ = nullptr;
    bool owns_file_ = false;  // closed by commit(): not standard output or error
    std::string name_;        // as given, for messages
    std::string target_;      // the regular file that commit() replaces
    std::string temporary_;   // the file written until then; empty if none
    bool replacing_ = false;  // target_ exists: replaced_ is what it was
    struct stat replaced_ {};
    bool to_standard_error_ = false;
};

// --- Commands ---------------------------------------------------------------------

// Called in a catch block: says what went wrong (memory exhausted, or the
// exception's own words) while working on file, and gives exit_usage.
int report_exception(const char *file);

// Each runs one command of cl and gives the program's exit code.
int run_status(const command_line &cl);
int run_version(const command_line &cl);
int run_demo(const command_line &cl);
int run_selftest(const command_line &cl);
int run_blocks(const command_line &cl);  // encrypt and decrypt
int run_cavp(const command_line &cl);
int run_acvp(const command_line &cl);
// For the library that cl names (its one argument, or --lib, or the one the
// program would load), and for each name a host may load it by (the file,
// libaesmodule.so.1 and libaesmodule.so beside it), reports the signature
// file beside that name, its digest and the SHA-512 of the file the name
// leads to, computed by the module's own digest code, without loading the
// library. exit_ok when every name that is there has a signature that
// matches; exit_refused after naming each problem and, once each, the
// commands that mend them; exit_usage for a bad argument or a library file
// that cannot be read; exit_no_library when no library was named and none
// is found.
int run_verify(const command_line &cl);

} // namespace cli

#endif
