// SPDX-License-Identifier: Apache-2.0
// A reader for NIST CAVP response (.rsp) files: "[SECTION]" lines, "# "
// comments, and records of "NAME = value" lines separated by blank lines.
#ifndef AESMODULE_TESTS_CAVP_H
#define AESMODULE_TESTS_CAVP_H

#include <map>
#include <string>
#include <vector>

struct cavp_record {
    std::string file;                           // base name of the file
    std::string section;                        // e.g. "ENCRYPT", "L = 64"
    int line = 0;                               // line of the record's first field
    std::map<std::string, std::string> fields;  // e.g. "KEY" -> "00ff..."

    // The named field; fails the calling test if it is missing.
    const std::string &at(const std::string &name) const;
    std::string where() const;  // "file:line [section]"
};

// Reads every record of the file at path; fails the calling test (and
// returns nothing) if the file cannot be opened.
std::vector<cavp_record> read_cavp(const std::string &path);

// The directory of Debian's python3-cryptography-vectors data, as found at
// configure time.
std::string cavp_dir();

#endif
