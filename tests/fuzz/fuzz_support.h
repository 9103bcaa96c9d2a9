// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the fuzz targets: a failed oracle check aborts with a
// message (libFuzzer then saves the input), and a cursor reads the input
// from the front.
#ifndef AESMODULE_TESTS_FUZZ_SUPPORT_H
#define AESMODULE_TESTS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Aborts the run unless ok: the oracle disagrees with the module.
inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "oracle mismatch: %s\n", what);
        std::abort();
    }
}

// The module prints its start-up and check lines on standard output;
// thousands of runs a second would flood the log, so it goes nowhere.
inline void silence_stdout()
{
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

// Reads the fuzz input front to back; past the end every read gives zeros.
struct input_cursor {
    const uint8_t *data;
    size_t size;

    bool empty() const { return size == 0; }

    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }

    // Up to n bytes (fewer at the end of the input).
    size_t take(uint8_t *out, size_t n)
    {
        size_t i = 0;
        for (; i < n && size > 0; ++i)
            out[i] = byte();
        return i;
    }
};

#endif
