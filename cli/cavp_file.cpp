// SPDX-License-Identifier: Apache-2.0
// Reading NIST CAVP files (AESAVS layout): comments, [ENCRYPT] and
// [DECRYPT] sections, records of NAME = value fields.
#include "cavp.h"
#include "hex.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace cli {
namespace {

std::string trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

} // namespace

bool read_cavp_file(const char *path, cavp_file &file)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        complain("cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    std::stringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    file.path = path;
    const std::string_view p(path);
    file.name = std::string(p.substr(p.find_last_of('/') == std::string_view::npos ? 0 : p.find_last_of('/') + 1));
    file.monte_carlo = file.name.find("MCT") != std::string::npos;

    size_t pos = 0;
    int number = 0;
    bool ending_seen = false;
    std::string section;
    cavp_record current;
    bool in_record = false;
    auto end_record = [&] {
        if (in_record)
            file.records.push_back(current);
        in_record = false;
    };
    while (pos < text.size()) {
        cavp_line line;
        line.number = ++number;
        // The line ends at its newline (or the end of the file); a carriage
        // return before the newline belongs to its ending.
        const size_t newline = text.find('\n', pos);
        const size_t stop = newline == std::string::npos ? text.size() : newline + 1;
        size_t content = (newline == std::string::npos ? text.size() : newline) - pos;
        if (content > 0 && text[pos + content - 1] == '\r')
            --content;
        line.text.assign(text, pos, content);
        line.ending.assign(text, pos + content, stop - pos - content);
        pos = stop;
        if (!ending_seen && !line.ending.empty()) {
            file.default_ending = line.ending;
            ending_seen = true;
        }
        const std::string t = trim(line.text);
        if (t.empty()) {
            line.kind = cavp_line::blank;
            end_record();
        } else if (t[0] == '#') {
            line.kind = cavp_line::comment;
            if (file.records.empty() && !in_record && t.find("MCT") != std::string::npos)
                file.monte_carlo = true;
        } else if (t.front() == '[' && t.back() == ']') {
            line.kind = cavp_line::section;
            end_record();
            line.name = trim(std::string_view(t).substr(1, t.size() - 2));
            if (line.name != "ENCRYPT" && line.name != "DECRYPT") {
                complain("%s:%d: section [%s]: only [ENCRYPT] and [DECRYPT] (AES ECB) are supported",
                         path, line.number, line.name.c_str());
                return false;
            }
            section = line.name;
        } else if (const size_t eq = t.find('='); eq != std::string::npos) {
            line.kind = cavp_line::field;
            line.name = trim(std::string_view(t).substr(0, eq));
            line.value = trim(std::string_view(t).substr(eq + 1));
            if (line.name != "COUNT" && line.name != "KEY" && line.name != "PLAINTEXT" &&
                line.name != "CIPHERTEXT") {
                complain("%s:%d: field %s: AES ECB records have COUNT, KEY, PLAINTEXT and "
                         "CIPHERTEXT only%s",
                         path, line.number, line.name.c_str(),
                         line.name == "IV" ? " (an IV means another mode than ECB)" : "");
                return false;
            }
            if (section.empty()) {
                complain("%s:%d: a record before any [ENCRYPT] or [DECRYPT] section", path, line.number);
                return false;
            }
            if (!in_record) {
                current = cavp_record{};
                current.section = section;
                current.first = file.lines.size();
                in_record = true;
            }
            if (current.find(file.lines, line.name.c_str()) != nullptr) {
                complain("%s:%d: field %s twice in one record", path, line.number, line.name.c_str());
                return false;
            }
            current.last = file.lines.size();
            current.fields.push_back(file.lines.size());
        } else {
            complain("%s:%d: not a CAVP line (a comment, [SECTION], NAME = value, or blank)", path,
                     line.number);
            return false;
        }
        file.lines.push_back(std::move(line));
    }
    end_record();
    return true;
}

bool field_bytes(const cavp_file &file, const cavp_record &record, const char *name,
                 std::vector<uint8_t> &out, bool key)
{
    const cavp_line *line = record.find(file.lines, name);
    if (line == nullptr) {
        complain("%s:%d: [%s] record has no %s", file.path.c_str(), file.lines[record.first].number,
                 record.section.c_str(), name);
        return false;
    }
    if (const size_t bad = hex_invalid_at(line->value); bad != line->value.size()) {
        complain("%s:%d: %s: not a hexadecimal digit at position %zu", file.path.c_str(), line->number,
                 name, bad + 1);
        return false;
    }
    if (line->value.size() % 2 != 0) {
        complain("%s:%d: %s: odd number of hex digits", file.path.c_str(), line->number, name);
        return false;
    }
    out = from_hex(line->value);
    if (key && out.size() != 16 && out.size() != 24 && out.size() != 32) {
        complain("%s:%d: KEY: %zu bytes; AES keys are 16, 24 or 32", file.path.c_str(), line->number,
                 out.size());
        return false;
    }
    if (!key && (out.empty() || out.size() % 16 != 0)) {
        complain("%s:%d: %s: %zu bytes, not whole 16-byte blocks", file.path.c_str(), line->number,
                 name, out.size());
        return false;
    }
    return true;
}

std::string record_name(const cavp_file &file, const cavp_record &record)
{
    std::string name = "[" + record.section + "]";
    if (const cavp_line *count = record.find(file.lines, "COUNT"))
        name += " COUNT = " + count->value;
    name += " (line " + std::to_string(file.lines[record.first].number) + ")";
    return name;
}

bool encrypting(const cavp_record &record)
{
    return record.section == "ENCRYPT";
}
const char *input_name(const cavp_record &record)
{
    return encrypting(record) ? "PLAINTEXT" : "CIPHERTEXT";
}
const char *output_name(const cavp_record &record)
{
    return encrypting(record) ? "CIPHERTEXT" : "PLAINTEXT";
}

} // namespace cli
