// SPDX-License-Identifier: Apache-2.0
// What a passing start-up of the library prints, line by line.
#ifndef AESMODULE_TESTS_STARTUP_LINES_H
#define AESMODULE_TESTS_STARTUP_LINES_H

#include <cstddef>
#include <string>

inline const char startup_lines[] = "Initializing...\n"
                                    "Initialization done!\n"
                                    "Verifying SHA512 algorithm...\n"
                                    "Verification of SHA512 algorithm OK\n"
                                    "Verifying library checksum...\n"
                                    "Comparing signatures... OK\n"
                                    "Verification of library checksum OK\n"
                                    "Verifying AES algorithm...\n"
                                    "Verification of AES algorithm OK\n";

// The first n lines of a passing start-up.
inline std::string startup_prefix(size_t n)
{
    const std::string all = startup_lines;
    size_t end = 0;
    for (size_t i = 0; i < n; ++i)
        end = all.find('\n', end) + 1;
    return all.substr(0, end);
}

#endif
