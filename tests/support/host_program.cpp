// SPDX-License-Identifier: Apache-2.0
#include "support/host_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds one argument list from the emulator's words, the program and its arguments, then forks
// and executes it with its output sent into pipes. The parent reads both pipes to their end before
// it collects the exit status.
std::vector<std::string> emulator_words(const std::string &joined)
{
    std::vector<std::string> words;
    // "a|b" gives "a" and "b". The <= lets "a|" yield a final empty word, while an empty string
    // yields none.
    for (size_t start = 0; !joined.empty() && start <= joined.size();) {
        const size_t end = std::min(joined.find('|', start), joined.size());
        words.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string read_to_end(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

} // namespace

host_result run_host(const host_run &run)
{
    std::vector<std::string> words = emulator_words(run.emulator);
    words.push_back(run.program);
    words.insert(words.end(), run.args.begin(), run.args.end());
    // These pointers refer to the strings inside words, so words must not change from here until
    // execv.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    host_result result;
    int out[2];
    int err[2];
    // The dup2 copies lose the close-on-exec flag, so the program keeps its standard streams but
    // not the original pipe ends.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        if (run.core_dumps) {
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            setrlimit(RLIMIT_CORE, &core);
        }
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0)
            _exit(126);
        dup2(out[1], STDOUT_FILENO);
        // This comes before the switch to /dev/full, so with stderr_on_stdout standard error still
        // reaches the pipe.
        dup2(run.stderr_on_stdout ? out[1] : err[1], STDERR_FILENO);
        if (run.stdout_on_full_device) {
            const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
                _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Read sees end of file only once every write end is closed, the parent's included.
    close(out[1]);
    close(err[1]);
    result.out = read_to_end(out[0]);
    result.err = read_to_end(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.core_dumped = WCOREDUMP(status);
    }
    return result;
}
