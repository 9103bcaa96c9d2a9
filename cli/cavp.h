// SPDX-License-Identifier: Apache-2.0
// The cavp command's own declarations: a CAVP file as read, for
// cli/cavp*.cpp. The rest of the program uses cli/cli.h.
#ifndef AESMODULE_CLI_CAVP_H
#define AESMODULE_CLI_CAVP_H

#include "cli.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// One line of a CAVP file as read, with its own line ending.
struct cavp_line {
    enum kind_t { blank, comment, section, field } kind = blank;
    std::string text;    // without the ending
    std::string ending;  // "\n", "\r\n" or "" (the last line)
    int number = 0;
    std::string name;    // section name, or field name
    std::string value;   // field value
};

// A record: the consecutive field lines from first to last.
struct cavp_record {
    std::string section;
    size_t first = 0;
    size_t last = 0;
    std::vector<size_t> fields;  // indices of its lines, in order

    const cavp_line *find(const std::vector<cavp_line> &lines, const char *name) const
    {
        for (const size_t i : fields)
            if (lines[i].name == name)
                return &lines[i];
        return nullptr;
    }
};

struct cavp_file {
    std::string path;
    std::string name;  // base name
    std::vector<cavp_line> lines;
    std::vector<cavp_record> records;
    bool monte_carlo = false;
    std::string default_ending = "\n";
};

// Reads and checks the layout of a CAVP file; false after saying what is
// wrong.
bool read_cavp_file(const char *path, cavp_file &file);

// A field's value as bytes, checked (a key of 16, 24 or 32 bytes, or whole
// blocks): false after saying what is wrong.
bool field_bytes(const cavp_file &file, const cavp_record &record, const char *name,
                 std::vector<uint8_t> &out, bool key);

// "[ENCRYPT] COUNT = 3 (line 12)".
std::string record_name(const cavp_file &file, const cavp_record &record);

// The record's direction, and the names of its input and its answer.
bool encrypting(const cavp_record &record);
const char *input_name(const cavp_record &record);
const char *output_name(const cavp_record &record);

} // namespace cli

#endif
