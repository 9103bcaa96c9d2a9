// SPDX-License-Identifier: Apache-2.0
// Runs a host program of the tests (under the emulator when cross
// compiling) and captures how it ended and what it printed.
#ifndef AESMODULE_TESTS_HOST_PROGRAM_H
#define AESMODULE_TESTS_HOST_PROGRAM_H

#include <string>
#include <vector>

struct host_run {
    // The emulator's words as the build passes them to the tests, joined by
    // "|" (empty: none), each to go before the program and its arguments.
    std::string emulator = {};
    std::string program = {};
    std::vector<std::string> args = {};
    std::string cwd = {};               // empty: the test's own
    bool stderr_on_stdout = false;      // both streams on the one pipe, in order
    bool stdout_on_full_device = false; // standard output on /dev/full: every write fails
    bool core_dumps = false;            // allowed as far as the hard limit goes
};

struct host_result {
    int exit_code = -1;  // or -1 if killed
    int signal = 0;      // the signal that killed it, or 0
    bool core_dumped = false;
    std::string out;
    std::string err;
};

// Forks and runs run.program with run.args as run says, reads both pipes to
// their end and waits for the program. A failure to set it up is a test
// failure; an exit code of 126 tells that the child could not change to
// run.cwd or open /dev/full, 127 that it could not run the program.
host_result run_host(const host_run &run);

#endif
