// SPDX-License-Identifier: Apache-2.0
// The power-up self-test sequence: SHA-512 known answer, library integrity,
// AES-256 known answer; the first failure ends it.
#include "module/module.h"

#include "selftest/selftest.h"

#include <cstdio>

namespace {

// Each test is announced with "Verifying <subject>..." and followed by
// "Verification of <subject> OK" or "... FAIL". The lines are made from the
// subject rather than written out whole: six sentences fewer in the
// library's read-only data, which the integrity check hashes at every load.
void announce(const char *subject)
{
    std::printf("Verifying %s...\n", subject);
}

// Prints the verdict line; returns whether the test passed (its result 1).
bool verdict(const char *subject, int result)
{
    const bool passed = result == 1;
    std::printf("Verification of %s %s\n", subject, passed ? "OK" : "FAIL");
    return passed;
}

} // namespace

void run_self_tests(const char *path)
{
    announce("SHA512 algorithm");
    if (!verdict("SHA512 algorithm", test_digest_vector())) {
        set_module_state(STATE_DIGEST_FAILED);
        return;
    }

    announce("library checksum");
    if (!verdict("library checksum", verify_library_file(path))) {
        set_module_state(STATE_DIGEST_FAILED);
        return;
    }

    announce("AES algorithm");
    if (!verdict("AES algorithm", test_cipher_vector())) {
        set_module_state(STATE_CIPHER_FAILED);
        return;
    }
    set_module_state(STATE_OPERATIONAL);
}
