// SPDX-License-Identifier: Apache-2.0
#include "support/child.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a test body in a forked child and gathers its results through three temporary files opened
// before the fork, so both processes share them. The child redirects its standard streams into two
// and records failed assertions in the third. The parent waits for it to end, then reads all three
// back, and child_passed turns that result into a verdict.
std::string read_all(FILE *f)
{
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

// Takes the child's failed assertions, instead of the printer that would
// put them among what the code under test prints: each as
// "file:line: message" and a NUL, into the file.
class failure_recorder : public testing::EmptyTestEventListener {
public:
    explicit failure_recorder(FILE *file) : file_(file) {}

    void OnTestPartResult(const testing::TestPartResult &part) override
    {
        if (!part.failed())
            return;
        const std::string entry = std::string(part.file_name() ? part.file_name() : "unknown file") +
                                  ":" + std::to_string(part.line_number()) + ": " + part.message();
        // The extra byte is the NUL that c_str() ends with. It separates entries because a message
        // may itself span several lines.
        std::fwrite(entry.c_str(), 1, entry.size() + 1, file_);
    }

private:
    FILE *file_;
};

std::vector<std::string> split_failures(const std::string &text)
{
    std::vector<std::string> failures;
    // For "a\0b\0" the pieces are "a" and "b", and start reaches 4, the size, so no empty entry
    // follows. A last piece without its NUL is still kept.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        failures.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return failures;
}

// How the child ended, and each stream it wrote to.
std::string describe(const child_result &r)
{
    std::string text = r.signal != 0 ? "child killed by signal " + std::to_string(r.signal)
                                     : "child exit code " + std::to_string(r.exit_code);
    if (!r.out.empty())
        text += "\n--- stdout ---\n" + r.out;
    if (!r.err.empty())
        text += "\n--- stderr ---\n" + r.err;
    return text;
}

} // namespace

child_result run_in_child(const std::function<void()> &body)
{
    child_result result;
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    FILE *failures = std::tmpfile();
    if (out == nullptr || err == nullptr || failures == nullptr) {
        ADD_FAILURE() << "tmpfile failed";
        return result;
    }
    // Text still buffered here would be copied by the fork and flushed by the child into its own
    // capture file.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        testing::TestEventListeners &listeners = testing::UnitTest::GetInstance()->listeners();
        // Release hands ownership to the caller, hence the delete. Only the child's copy of the
        // listener list changes.
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new failure_recorder(failures));
        body();
        std::fflush(nullptr);
        // _exit skips the exit handlers and stdio flushing inherited from the parent, so the flush
        // before it must write out the recorded failures too.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = read_all(out);
    result.err = read_all(err);
    result.failures = split_failures(read_all(failures));
    std::fclose(out);
    std::fclose(err);
    std::fclose(failures);
    return result;
}

testing::AssertionResult child_passed(const child_result &r)
{
    if (!r.failures.empty()) {
        testing::AssertionResult failed = testing::AssertionFailure();
        failed << r.failures.size() << (r.failures.size() == 1 ? " assertion" : " assertions")
               << " failed in the child:";
        for (const std::string &f : r.failures)
            failed << "\n" << f;
        // Exit code 1 without a signal is the usual ending after a failed assertion, so only
        // another ending is worth describing.
        if (r.signal != 0 || r.exit_code != 1)
            failed << "\n" << describe(r);
        return failed;
    }
    if (r.exit_code == 0 && r.signal == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << describe(r);
}
