// SPDX-License-Identifier: Apache-2.0
#include "support/child.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_all(FILE *f)
{
    std::string text;
    // The child wrote through a descriptor sharing this file's offset, which is therefore at the
    // end by now.
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

} // namespace

child_result run_in_child(const std::function<void()> &body)
{
    child_result result;
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    if (out == nullptr || err == nullptr) {
        ADD_FAILURE() << "tmpfile failed";
        return result;
    }
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending text
    // and flush it into its captured output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        body();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the parent's test
        // program.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // Waiting first means the files are complete when they are read.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = read_all(out);
    result.err = read_all(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}

std::string describe(const child_result &r)
{
    return "child exit code " + std::to_string(r.exit_code) + ", signal " +
           std::to_string(r.signal) + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
}

std::vector<std::string> emulator_words(const std::string &joined)
{
    std::vector<std::string> words;
    for (size_t start = 0; !joined.empty() && start <= joined.size();) {
        // After the last separator find gives npos, which min cuts to the length. For "a|b" the
        // words are [0,1) and [2,3), then start is 4 and the loop ends.
        const size_t end = std::min(joined.find('|', start), joined.size());
        words.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return words;
}
