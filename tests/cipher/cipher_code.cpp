// SPDX-License-Identifier: Apache-2.0
#include "cipher_code.h"

#include "arch/cpu_report.h"
#include "cipher/cipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Lists, forces and restores the block functions under test, all through select_cipher_code, whose
// choice outlasts the call.
std::vector<cipher_code> cipher_codes_here()
{
    std::vector<cipher_code> codes = {{"tables", false}};
    const cpu_report cpu = read_cpu_report();
    if (select_cipher_code(cpu) == 1)
        codes.push_back({"CPU instructions", true});
    // The probe above may have switched the module to the instructions, so the run's own choice is
    // put back.
    choose_cipher_code_of_run();
    return codes;
}

void choose_cipher_code_of_run()
{
    const char *code = std::getenv("AESMODULE_TEST_AES_CODE");
    // An empty report has no AES bit set, which leaves the tables; any other value of the variable
    // is ignored.
    if (code != nullptr && std::strcmp(code, "tables") == 0)
        select_cipher_code(cpu_report{});
    else
        select_cipher_code(read_cpu_report());
}

chosen_cipher_code::chosen_cipher_code(const cipher_code &code)
{
    set_cipher_key(nullptr, 0);
    const int chosen = select_cipher_code(code.hardware ? read_cpu_report() : cpu_report{});
    // ASSERT macros cannot be used in a constructor, so after a mismatch the test still runs.
    EXPECT_EQ(chosen, code.hardware ? 1 : 0) << code.name;
}

chosen_cipher_code::~chosen_cipher_code()
{
    set_cipher_key(nullptr, 0);
    choose_cipher_code_of_run();
}
