// SPDX-License-Identifier: Apache-2.0
// Runs a piece of a test in a forked child with its own copy of the
// module's process-wide state, capturing what it prints.
#ifndef AESMODULE_TESTS_CHILD_H
#define AESMODULE_TESTS_CHILD_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct child_result {
    int exit_code = -1;    // the child's exit status, or -1 if it was killed
    int signal = 0;        // the signal that killed it, or 0
    std::string out;       // everything it wrote to standard output
    std::string err;       // everything it wrote to standard error
    // The GoogleTest assertions that failed in the child, each as
    // "file:line: message".
    std::vector<std::string> failures;
};

// Forks; the child runs body with standard output and standard error sent
// to files, flushes them and exits with 1 if any GoogleTest assertion failed
// in it, 0 otherwise. The child's assertions are caught there rather than
// printed, and come back in failures; out and err hold only what the code
// under test printed. Check the result with EXPECT_CHILD_PASSED.
child_result run_in_child(const std::function<void()> &body);

// Success when the child ran to the end with no failed assertion. Otherwise
// one failure that says what went wrong, once: the child's failed
// assertions where it had some, else how it ended and what it printed.
testing::AssertionResult child_passed(const child_result &r);

// Asserts that a child ran to the end with no failed assertion.
#define EXPECT_CHILD_PASSED(r) EXPECT_TRUE(child_passed(r))

#endif
