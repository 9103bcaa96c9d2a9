// SPDX-License-Identifier: Apache-2.0
// The cavp command's own declarations: a CAVP file read one record at a
// time, for cli/cavp*.cpp. The rest of the program uses cli/cli.h.
#ifndef AESMODULE_CLI_CAVP_H
#define AESMODULE_CLI_CAVP_H

#include "cli.h"

#include <cstdint>
#include <cstdio>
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

// A record: its lines from its first field to its last (with any comment
// between them), in the section it is in.
struct cavp_record {
    std::string section;
    std::vector<cavp_line> lines;

    // The field of that name, or null.
    const cavp_line *find(const char *name) const;
    int number() const { return lines.front().number; }
};

// Reads a CAVP file and checks its layout, holding one record at a time:
// its memory does not grow with the file.
class cavp_reader {
public:
    cavp_reader() = default;
    cavp_reader(const cavp_reader &) = delete;
    cavp_reader &operator=(const cavp_reader &) = delete;
    ~cavp_reader();

    // false after saying why.
    bool open(const char *path);

    // Reads the next record into record. Every other line before it
    // (header, sections, blank lines, comments after a record's last field)
    // is written to copy as it was, when copy is not null. Gives 1 with a
    // record, 0 at the end of the file, or -1 after saying what is wrong
    // (the layout, a read error, or a write error of copy).
    int next(cavp_record &record, output_file *copy);

    const char *path() const { return path_.c_str(); }
    const char *name() const { return name_.c_str(); }  // the base name
    int descriptor() const { return in_ != nullptr ? fileno(in_) : -1; }
    // Known once the first record is read: whether the header (the comments
    // before it) names a Monte Carlo test, or if it names no test, the file
    // name does.
    bool monte_carlo() const { return monte_carlo_; }
    // The ending of the file's first line, for lines that the answers add.
    const std::string &default_ending() const { return default_ending_; }

private:
    int read_line(cavp_line &line);
    int classify(cavp_line &line);
    bool pass(const cavp_line &line, output_file *copy);
    // The steps of next: the next line, a pending one first (1, 0 at the
    // end, -1 after saying why); a field checked and, as a record's first,
    // the record begun; a line added to the record; the record's trailing
    // comments made pending; a line outside records read for the header and
    // the section, and passed on. The bool ones: false after saying why.
    int take_line(cavp_line &line);
    bool admit_field(const cavp_line &line, cavp_record &record);
    bool add_to_record(cavp_line &&line, cavp_record &record);
    void end_record(cavp_record &record);
    bool pass_between_records(const cavp_line &line, output_file *copy);

    std::FILE *in_ = nullptr;
    std::string path_;
    std::string name_;
    int number_ = 0;
    bool at_end_ = false;
    bool header_ = true;          // no record read yet
    int header_kind_ = 0;         // 1 Monte Carlo, -1 another test, 0 unknown
    bool monte_carlo_ = false;
    bool ending_seen_ = false;
    std::string default_ending_ = "\n";
    std::string section_;
    std::vector<cavp_line> pending_;  // lines read past the last record, to pass on
};

// A field's value as bytes, checked (a key of 16, 24 or 32 bytes, or whole
// blocks): false after saying what is wrong.
bool field_bytes(const cavp_reader &file, const cavp_record &record, const char *name,
                 std::vector<uint8_t> &out, bool key);

// "[ENCRYPT] COUNT = 3 (line 12)".
std::string record_name(const cavp_record &record);

// The record's direction, and the names of its input and its answer.
bool encrypting(const cavp_record &record);
const char *input_name(const cavp_record &record);
const char *output_name(const cavp_record &record);

// Loads key and transforms data in place, block by block (one exported
// call a block); a refusal is described in why. Also for the acvp command.
bool transform(const module_api &api, bool encrypt, const std::vector<uint8_t> &key,
               std::vector<uint8_t> &data, std::string &why);

// AESAVS Monte Carlo test for ECB, one outer round: 1000 chained
// operations from input under key. Gives the last output and the one
// before it, which the next key is made from.
bool monte_carlo_round(const module_api &api, bool encrypt, const std::vector<uint8_t> &key,
                       const std::vector<uint8_t> &input, std::vector<uint8_t> &output,
                       std::vector<uint8_t> &previous, std::string &why);

// The next outer round's key (AESAVS): the key XOR the last 128, 192 or 256
// bits of the outputs of the last two operations.
std::vector<uint8_t> next_monte_carlo_key(const std::vector<uint8_t> &key,
                                          const std::vector<uint8_t> &output,
                                          const std::vector<uint8_t> &previous);

} // namespace cli

#endif
