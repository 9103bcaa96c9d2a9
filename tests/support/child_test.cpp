// SPDX-License-Identifier: Apache-2.0
// run_in_child and EXPECT_CHILD_PASSED: a child's failed assertion comes
// back once, with where it failed, and leaves what the code under test
// printed as it was; a child that dies is told by how it ended and what it
// printed.
#include "support/child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

struct child_case {
    const char *name;
    std::function<void()> body;
    int exit_code;              // how the child ends
    int signal;
    const char *out;            // exactly what it printed
    size_t failures;            // failed assertions that come back
    const char *failure_text;   // in the first of them (nullptr: none)
    const char *verdict_text;   // in child_passed's message (nullptr: it passes)
    const char *not_in_verdict; // never in that message (nullptr: no such text)
};

void PrintTo(const child_case &c, std::ostream *os)
{
    *os << c.name;
}

class RunInChild : public testing::TestWithParam<child_case> {};

const child_case child_cases[] = {
    {"passes", [] { std::printf("a line of the module\n"); }, 0, 0, "a line of the module\n", 0,
     nullptr, nullptr, nullptr},
    // The failure comes back in failures, not among the module's lines; the
    // verdict names it once, without the exit code and the streams.
    {"one_failed_expectation",
     [] {
         std::printf("a line of the module\n");
         EXPECT_EQ(1 + 1, 3) << "the planted failure";
     },
     1, 0, "a line of the module\n", 1, "child_test.cpp:", "1 assertion failed in the child:",
     "exit code"},
    // The body sees its own failure (HasFailure), as the tests that stop
    // after a failed load rely on.
    {"failure_seen_by_the_body",
     [] {
         ADD_FAILURE() << "the planted failure";
         if (!testing::Test::HasFailure())
             std::printf("failure not seen\n");
     },
     1, 0, "", 1, "the planted failure", "the planted failure", "--- stdout ---"},
    {"two_failures",
     [] {
         ADD_FAILURE() << "first";
         ADD_FAILURE() << "second";
     },
     1, 0, "", 2, "first", "2 assertions failed in the child:", nullptr},
    // No assertion failed, but the child died: how it ended and what it
    // printed (under qemu-user also the emulator's own line on stderr).
    {"killed",
     [] {
         std::printf("printed before the abort\n");
         std::fflush(stdout);
         std::abort();
     },
     -1, SIGABRT, "printed before the abort\n", 0, nullptr,
     "--- stdout ---\nprinted before the abort", "assertion"},
    {"exits_early", [] { std::_Exit(3); }, 3, 0, "", 0, nullptr, "child exit code 3",
     "--- stdout ---"},
};

TEST_P(RunInChild, ReportsTheChildOnce)
{
    const child_case &c = GetParam();
    const child_result r = run_in_child(c.body);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.out, c.out);
    ASSERT_EQ(r.failures.size(), c.failures);
    if (c.failure_text != nullptr) {
        EXPECT_NE(r.failures[0].find(c.failure_text), std::string::npos) << r.failures[0];
    }
    const testing::AssertionResult verdict = child_passed(r);
    EXPECT_EQ(static_cast<bool>(verdict), c.verdict_text == nullptr) << verdict.message();
    const std::string message = verdict.message();
    if (c.verdict_text != nullptr) {
        const size_t at = message.find(c.verdict_text);
        EXPECT_NE(at, std::string::npos) << message;
        EXPECT_EQ(message.find(c.verdict_text, at + 1), std::string::npos)
            << "told twice:\n" << message;
    }
    if (c.not_in_verdict != nullptr) {
        EXPECT_EQ(message.find(c.not_in_verdict), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunInChild, testing::ValuesIn(child_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
