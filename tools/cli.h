// SPDX-License-Identifier: Apache-2.0
// What the parts of aesmodule-cli share: the module's functions as loaded,
// the exit codes, the program's own messages and the wipe of secrets.
#ifndef AESMODULE_TOOLS_CLI_H
#define AESMODULE_TOOLS_CLI_H

#include "aesmodule.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// The four exported functions, found with dlsym. The pointer types come from
// the public header, so a changed signature does not compile here.
struct module_api {
    decltype(&fips_setkey) setkey = nullptr;
    decltype(&fips_encrypt) encrypt = nullptr;
    decltype(&fips_decrypt) decrypt = nullptr;
    decltype(&fips_getstatus) getstatus = nullptr;
};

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

// The meaning of a fips_getstatus result, in words.
const char *status_meaning(int32_t status);

// exit_ok when the module is operational (status 0 or 1); otherwise says why
// it is not and gives exit_not_usable.
int require_operational(const module_api &api);

// The cavp command: runs response files (check mode) or answers one request
// file into out_path ("-" for standard output).
int check_cavp_files(const module_api &api, int count, char *const *paths);
int answer_cavp_request(const module_api &api, const char *request_path, const char *out_path);

} // namespace cli

#endif
