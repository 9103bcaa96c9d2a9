// SPDX-License-Identifier: Apache-2.0
// Which block functions a test runs on: the table code, and the CPU's AES
// instructions where this build has them and the CPU reports them. The
// choice goes through the module's own chooser (select_cipher_code), fed
// the CPU's report or an empty one.
#ifndef AESMODULE_TESTS_CIPHER_CODE_H
#define AESMODULE_TESTS_CIPHER_CODE_H

#include <vector>

struct cipher_code {
    const char *name;
    bool hardware;
};

// The codes this CPU can run: the tables, then the instructions if any.
std::vector<cipher_code> cipher_codes_here();

// The choice of the test run: as the load hook makes it, or the table code
// where the environment variable AESMODULE_TEST_AES_CODE is "tables" (the
// test command's second run of the binaries that call the cipher
// directly). cipher_code_at_load.cpp makes it before any test.
void choose_cipher_code_of_run();

// Chooses the tables or the instructions for the rest of its scope, then
// the run's choice again. A key loaded meanwhile is wiped at either end
// (its schedule's byte order follows the choice).
class chosen_cipher_code {
public:
    explicit chosen_cipher_code(const cipher_code &code);
    ~chosen_cipher_code();
    chosen_cipher_code(const chosen_cipher_code &) = delete;
    chosen_cipher_code &operator=(const chosen_cipher_code &) = delete;
};

#endif
