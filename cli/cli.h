// SPDX-License-Identifier: Apache-2.0
// What the parts of aesmodule-cli share: the command line, the module's
// functions as loaded, the exit codes, the program's own messages, keys and
// the wipe of secrets, and the commands.
#ifndef AESMODULE_CLI_CLI_H
#define AESMODULE_CLI_CLI_H

#include "aesmodule.h"

#include <cstddef>
#include <cstdint>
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

// A line of the program's own on standard error, "aesmodule-cli: " first.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same with "aesmodule-cli: error: " first.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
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
    const char *in = nullptr;
    const char *out = nullptr;
    const char *request = nullptr;
    bool key_stdin = false;
    bool binary = false;
    bool startup_to_stdout = false;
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

    loaded_library() = default;
    loaded_library(const loaded_library &) = delete;
    loaded_library &operator=(const loaded_library &) = delete;
    ~loaded_library();
};

// Loads the library that cl names (or the one found beside the program, in
// its installation, or by the loader) with the module's start-up lines on
// standard error unless cl asks for standard output, and binds the four
// functions. exit_ok, or exit_no_library after saying why.
int load(const command_line &cl, loaded_library &lib);

// load, then require_operational.
int load_operational(const command_line &cl, loaded_library &lib);

// The meaning of a fips_getstatus result, in words.
const char *status_meaning(int32_t status);

// exit_ok when the module is operational (status 0 or 1); otherwise says why
// it is not and gives exit_not_usable.
int require_operational(const module_api &api);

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

// A key in hex text (KEYHEX): 32, 48 or 64 digits. what names the source in
// messages. exit_ok, or exit_usage after saying what is wrong.
int decode_key_hex(std::string_view text, const char *what, secret_key &key);

// A key read from a descriptor (standard input) or a file: hex text or raw
// bytes. exit_ok, or exit_usage after saying what is wrong.
int read_key(int fd, const char *what, secret_key &key);
int read_key_file(const char *path, secret_key &key);

// --- Commands ---------------------------------------------------------------------

// Each runs one command of cl and gives the program's exit code.
int run_status(const command_line &cl);
int run_version(const command_line &cl);
int run_demo(const command_line &cl);
int run_selftest(const command_line &cl);
int run_blocks(const command_line &cl);  // encrypt and decrypt
int run_cavp(const command_line &cl);

} // namespace cli

#endif
