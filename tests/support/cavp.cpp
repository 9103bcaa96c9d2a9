// SPDX-License-Identifier: Apache-2.0
#include "support/cavp.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Strips spaces, tabs and carriage returns from both ends, so lines ending in CRLF parse like
// plain ones; a blank string gives an empty one.
std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

} // namespace

const std::string &cavp_record::at(const std::string &name) const
{
    // The result is a reference, so the missing-field case needs an object that outlives the call.
    static const std::string empty;
    const auto it = fields.find(name);
    if (it == fields.end()) {
        ADD_FAILURE() << where() << ": no field " << name;
        return empty;
    }
    return it->second;
}

std::string cavp_record::where() const
{
    return file + ":" + std::to_string(line) + " [" + section + "]";
}

std::vector<cavp_record> read_cavp(const std::string &path)
{
    std::vector<cavp_record> records;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open CAVP file " << path;
        return records;
    }
    const std::string file = path.substr(path.find_last_of('/') + 1);
    std::string section;
    cavp_record current;
    // Ends the current record. One without fields is dropped, so repeated blank lines add nothing.
    auto flush = [&] {
        if (!current.fields.empty())
            records.push_back(current);
        current = cavp_record{};
    };
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string line = trim(raw);
        if (line.empty()) {
            flush();
        } else if (line[0] == '#') {
            continue;
        } else if (line.front() == '[' && line.back() == ']') {
            // Headers are tested before the '=' split because "[L = 64]" contains one too.
            flush();
            section = trim(line.substr(1, line.size() - 2));
        } else if (const auto eq = line.find('='); eq != std::string::npos) {
            if (current.fields.empty()) {
                current.file = file;
                current.section = section;
                current.line = number;
            }
            // Splits at the first '='; a name repeated within one record keeps the last value.
            current.fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        } else {
            ADD_FAILURE() << file << ":" << number << ": unreadable line: " << line;
        }
    }
    // The last record may have no blank line after it.
    flush();
    return records;
}

std::string cavp_dir()
{
    return AESMODULE_CAVP_DIR;
}
