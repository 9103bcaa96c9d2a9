// SPDX-License-Identifier: Apache-2.0
// The power-up self-test sequence: SHA-512 known answer, library integrity,
// AES-256 known answer; the first failure ends it.
#include "module/module.h"

#include "selftest/selftest.h"

#include <cstdio>

void run_self_tests(const char *path)
{
    std::puts("Verifying SHA512 algorithm...");
    if (test_digest_vector() != 1) {
        std::puts("Verification of SHA512 algorithm FAIL");
        set_module_state(STATE_DIGEST_FAILED);
        return;
    }
    std::puts("Verification of SHA512 algorithm OK");

    std::puts("Verifying library checksum...");
    if (verify_library_file(path) != 1) {
        std::puts("Verification of library checksum FAIL");
        set_module_state(STATE_DIGEST_FAILED);
        return;
    }
    std::puts("Verification of library checksum OK");

    std::puts("Verifying AES algorithm...");
    if (test_cipher_vector() != 1) {
        std::puts("Verification of AES algorithm FAIL");
        set_module_state(STATE_CIPHER_FAILED);
        return;
    }
    std::puts("Verification of AES algorithm OK");
    set_module_state(STATE_OPERATIONAL);
}
