// SPDX-License-Identifier: Apache-2.0
// Runs a piece of a test in a forked child with its own copy of the
// module's process-wide state, capturing what it prints.
#ifndef AESMODULE_TESTS_CHILD_H
#define AESMODULE_TESTS_CHILD_H

#include <functional>
#include <string>
#include <vector>

struct child_result {
    int exit_code = -1;    // the child's exit status, or -1 if it was killed
    int signal = 0;        // the signal that killed it, or 0
    std::string out;       // everything it wrote to standard output
    std::string err;       // everything it wrote to standard error
};

// Forks; the child runs body with standard output and standard error sent
// to files, flushes them and exits with 1 if any GoogleTest assertion failed
// in it, 0 otherwise. GoogleTest's own failure messages land in out.
child_result run_in_child(const std::function<void()> &body);

// Describes a child's outcome for an assertion message.
std::string describe(const child_result &r);

// The words of an emulator command as the build passes it to the tests,
// joined by "|" (empty: none), each to go before a program's own arguments.
std::vector<std::string> emulator_words(const std::string &joined);

// Asserts that a child ran to the end with no failed assertion.
#define EXPECT_CHILD_PASSED(r) EXPECT_EQ((r).exit_code, 0) << describe(r)

#endif
