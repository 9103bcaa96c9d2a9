// SPDX-License-Identifier: Apache-2.0
// Reading NIST CAVP files (AESAVS layout): comments, [ENCRYPT] and
// [DECRYPT] sections, records of NAME = value fields, one record at a time.
#include "cavp.h"
#include "hex.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cli {
namespace {

// Bounds that no CAVP file comes near, so that memory stays small whatever
// the file holds.
constexpr size_t max_line_length = 65536;
// Comments between fields count too. With the line limit this keeps a record's text to 64 times
// 65536 bytes, 4 MiB.
constexpr size_t max_record_lines = 64;

// Strips spaces and tabs only, and gives an empty string for a line of nothing else, which
// classify takes as blank.
std::string trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

bool contains(const std::string &text, const char *word)
{
    return text.find(word) != std::string::npos;
}

} // namespace

// admit_field refuses a repeated field, so there is at most one match. The pointer goes into lines
// and is good only until the record is refilled.
const cavp_line *cavp_record::find(const char *name) const
{
    for (const cavp_line &line : lines)
        if (line.kind == cavp_line::field && line.name == name)
            return &line;
    return nullptr;
}

cavp_reader::~cavp_reader()
{
    if (in_ != nullptr)
        std::fclose(in_);
}

bool cavp_reader::open(const char *path)
{
    path_ = path;
    const std::string_view p(path);
    const size_t slash = p.find_last_of('/');
    // The base name stands in for a header that names no test, so a directory called MCT has no
    // effect on that choice.
    name_ = std::string(p.substr(slash == std::string_view::npos ? 0 : slash + 1));
    in_ = std::fopen(path, "rb");
    if (in_ == nullptr) {
        complain("cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    return true;
}

// One line with its ending: 1, 0 at the end of the file, or -1 after
// saying what is wrong. A carriage return before the newline belongs to
// the ending.
int cavp_reader::read_line(cavp_line &line)
{
    line.text.clear();
    line.ending.clear();
    int c;
    while ((c = getc_unlocked(in_)) != EOF && c != '\n') {
        // Tested before the byte is added, so a line of exactly 65536 bytes still passes. A
        // carriage return counts, as it is moved to the ending only once the newline is seen.
        // number_ grows after a complete line, hence the + 1 in the message.
        if (line.text.size() == max_line_length) {
            complain("%s:%d: a line longer than %zu bytes", path(), number_ + 1, max_line_length);
            return -1;
        }
        line.text.push_back(static_cast<char>(c));
    }
    if (c == EOF) {
        if (std::ferror(in_)) {
            complain("cannot read %s: %s", path(), std::strerror(errno));
            return -1;
        }
        // A file ending in a newline has no further line. Text without a newline is still a line,
        // with an empty ending: "a\nb" gives two lines, the second with ending "".
        if (line.text.empty())
            return 0;
    } else {
        // Built a character at a time: GCC 12's -Wrestrict misreads the
        // assignment of a literal to a cleared string at -O3.
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.ending.push_back('\r');
        }
        line.ending.push_back('\n');
        // Taken from the first line that has an ending; a file of one unterminated line keeps the
        // "\n" default.
        if (!ending_seen_) {
            default_ending_ = line.ending;
            ending_seen_ = true;
        }
    }
    line.number = ++number_;
    return 1;
}

// What kind of line it is, checked on its own: 0, or -1 after saying what
// is wrong.
int cavp_reader::classify(cavp_line &line)
{
    // Only this copy is trimmed. line.text stays as read, so pass and the answers can write the
    // line back byte for byte.
    const std::string t = trim(line.text);
    if (t.empty()) {
        line.kind = cavp_line::blank;
    } else if (t[0] == '#') {
        line.kind = cavp_line::comment;
    } else if (t.front() == '[' && t.back() == ']') {
        line.kind = cavp_line::section;
        // A lone "[" cannot get here, as its last character is not "]", so t has at least two
        // characters and the subtraction does not wrap.
        line.name = trim(std::string_view(t).substr(1, t.size() - 2));
        if (line.name != "ENCRYPT" && line.name != "DECRYPT") {
            complain("%s:%d: section [%s]: only [ENCRYPT] and [DECRYPT] (AES ECB) are supported",
                     path(), line.number, line.name.c_str());
            return -1;
        }
    } else if (const size_t eq = t.find('='); eq != std::string::npos) {
        // NAME = value, with or without the spaces.
        line.kind = cavp_line::field;
        // Split at the first "=": both "KEY=00" and "KEY = 00" give KEY and 00. An empty value is
        // let through here and refused by field_bytes when that field is asked for.
        line.name = trim(std::string_view(t).substr(0, eq));
        line.value = trim(std::string_view(t).substr(eq + 1));
        if (line.name != "COUNT" && line.name != "KEY" && line.name != "PLAINTEXT" &&
            line.name != "CIPHERTEXT") {
            complain("%s:%d: field %s: AES ECB records have COUNT, KEY, PLAINTEXT and "
                     "CIPHERTEXT only%s",
                     path(), line.number, line.name.c_str(),
                     line.name == "IV" ? " (an IV means another mode than ECB)" : "");
            return -1;
        }
    } else {
        complain("%s:%d: not a CAVP line (a comment, [SECTION], NAME = value, or blank)", path(),
                 line.number);
        return -1;
    }
    return 0;
}

bool cavp_reader::pass(const cavp_line &line, output_file *copy)
{
    if (copy == nullptr)
        return true;
    return copy->write(line.text.data(), line.text.size()) &&
           copy->write(line.ending.data(), line.ending.size());
}

// Pending lines come before the end-of-file test, so comments held back from the last record are
// still delivered. They were classified when first read and are not checked again.
int cavp_reader::take_line(cavp_line &line)
{
    line = cavp_line();
    if (!pending_.empty()) {
        line = std::move(pending_.front());
        pending_.erase(pending_.begin());
        return 1;
    }
    if (at_end_)
        return 0;
    const int got = read_line(line);
    if (got == 0)
        at_end_ = true;
    if (got <= 0)
        return got;
    return classify(line) < 0 ? -1 : 1;
}

bool cavp_reader::admit_field(const cavp_line &line, cavp_record &record)
{
    if (section_.empty()) {
        complain("%s:%d: a record before any [ENCRYPT] or [DECRYPT] section", path(), line.number);
        return false;
    }
    // The first field fixes the record's section and, once per file, the kind of test. A header
    // naming another test wins over MCT in the file name, since the name is looked at only when
    // header_kind_ is 0.
    if (record.lines.empty()) {
        record.section = section_;
        if (header_) {
            // The header is over: it named the test, or the file name does.
            header_ = false;
            monte_carlo_ = header_kind_ > 0 || (header_kind_ == 0 && contains(name_, "MCT"));
        }
    } else if (record.find(line.name.c_str()) != nullptr) {
        complain("%s:%d: field %s twice in one record", path(), line.number, line.name.c_str());
        return false;
    }
    return true;
}

bool cavp_reader::add_to_record(cavp_line &&line, cavp_record &record)
{
    if (record.lines.size() == max_record_lines) {
        complain("%s:%d: a record of more than %zu lines", path(), record.number(), max_record_lines);
        return false;
    }
    record.lines.push_back(std::move(line));
    return true;
}

// Needs a record that starts with a field, as next builds it; that field stops the loop before
// lines is empty.
void cavp_reader::end_record(cavp_record &record)
{
    // The comments after its last field come after its answer, before
    // whatever line ended the record (already pending).
    while (record.lines.back().kind == cavp_line::comment) {
        // Taken from the back and put at the front, the comments keep their order: a field, C1, C2
        // with a pending blank line leaves C1, C2, blank.
        pending_.insert(pending_.begin(), std::move(record.lines.back()));
        record.lines.pop_back();
    }
}

bool cavp_reader::pass_between_records(const cavp_line &line, output_file *copy)
{
    // The first header comment that names a test decides, and MCT is looked for first. Comments
    // after the first field no longer count.
    if (line.kind == cavp_line::comment && header_ && header_kind_ == 0) {
        // "# AESVS MCT test data for ECB", or another test's name.
        if (contains(line.text, "MCT"))
            header_kind_ = 1;
        else if (contains(line.text, "MMT") || contains(line.text, "GFSbox") || contains(line.text, "KeySbox") ||
                 contains(line.text, "VarKey") || contains(line.text, "VarTxt"))
            header_kind_ = -1;
    }
    // Stays in force for the records that follow until another section line replaces it.
    if (line.kind == cavp_line::section)
        section_ = line.name;
    return pass(line, copy);
}

// Collects lines until one that is neither a field nor a comment shows that the record is over.
// That line has been read too early, so it waits in pending_ and is copied by the next call, which
// lets the caller write its answer first. Outside a record, lines go straight to
// pass_between_records.
int cavp_reader::next(cavp_record &record, output_file *copy)
{
    record.section.clear();
    record.lines.clear();
    cavp_line line;
    int got;
    while ((got = take_line(line)) == 1) {
        const bool in_record = !record.lines.empty();
        if (line.kind == cavp_line::field && !admit_field(line, record))
            return -1;
        if (line.kind == cavp_line::field || (in_record && line.kind == cavp_line::comment)) {
            if (!add_to_record(std::move(line), record))
                return -1;
            continue;
        }
        if (in_record) {
            // The record ends at this line, which is passed on after it.
            pending_.push_back(std::move(line));
            // Must come after the push, because end_record puts the comments in front of the line
            // that closed the record.
            end_record(record);
            return 1;
        }
        if (!pass_between_records(line, copy))
            return -1;
    }
    if (got < 0)
        return -1;
    // At the end of the file an unfinished record is still handed out with 1. The call after it
    // passes on the comments held back and then gives 0.
    if (record.lines.empty())
        return 0;
    end_record(record);
    return 1;
}

bool field_bytes(const cavp_reader &file, const cavp_record &record, const char *name,
                 std::vector<uint8_t> &out, bool key)
{
    const cavp_line *line = record.find(name);
    if (line == nullptr) {
        complain("%s:%d: [%s] record has no %s", file.path(), record.number(),
                 record.section.c_str(), name);
        return false;
    }
    if (line->value.empty()) {
        complain("%s:%d: %s has no value", file.path(), line->number, name);
        return false;
    }
    // Digits and their number are checked before from_hex is called. hex_invalid_at gives the
    // value's size when nothing is wrong, and the message counts positions from 1.
    if (const size_t bad = hex_invalid_at(line->value); bad != line->value.size()) {
        complain("%s:%d: %s: not a hexadecimal digit at position %zu", file.path(), line->number,
                 name, bad + 1);
        return false;
    }
    if (line->value.size() % 2 != 0) {
        complain("%s:%d: %s: odd number of hex digits", file.path(), line->number, name);
        return false;
    }
    out = from_hex(line->value);
    if (key && out.size() != 16 && out.size() != 24 && out.size() != 32) {
        complain("%s:%d: KEY: %zu bytes; AES keys are 16, 24 or 32", file.path(), line->number,
                 out.size());
        return false;
    }
    // Several blocks are allowed, as multi-block messages need; the Monte Carlo code adds its own
    // one-block limit.
    if (!key && (out.empty() || out.size() % 16 != 0)) {
        complain("%s:%d: %s: %zu bytes, not whole 16-byte blocks", file.path(), line->number,
                 name, out.size());
        return false;
    }
    return true;
}

std::string record_name(const cavp_record &record)
{
    std::string name = "[" + record.section + "]";
    // COUNT is left out when the record has none; the line number of its first field still tells
    // records apart.
    if (const cavp_line *count = record.find("COUNT"))
        name += " COUNT = " + count->value;
    name += " (line " + std::to_string(record.number()) + ")";
    return name;
}

// classify lets no other section than ENCRYPT and DECRYPT through, so false means DECRYPT.
bool encrypting(const cavp_record &record)
{
    return record.section == "ENCRYPT";
}
// This and output_name are mirror images: under [DECRYPT] the input is CIPHERTEXT and the answer
// PLAINTEXT.
const char *input_name(const cavp_record &record)
{
    return encrypting(record) ? "PLAINTEXT" : "CIPHERTEXT";
}
const char *output_name(const cavp_record &record)
{
    return encrypting(record) ? "CIPHERTEXT" : "PLAINTEXT";
}

} // namespace cli
