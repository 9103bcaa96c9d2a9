// SPDX-License-Identifier: Apache-2.0
// The cavp command: NIST CAVP AES ECB files (AESAVS: known-answer tests
// GFSbox, KeySbox, VarKey, VarTxt; multi-block messages MMT; Monte Carlo
// MCT) run through the module, or answered for a validation lab.
#include "cavp.h"
#include "hex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cli {
namespace {

// Loads key and transforms data in place, block by block; a refusal is
// described in why.
bool transform(const module_api &api, bool encrypt, const std::vector<uint8_t> &key,
               std::vector<uint8_t> &data, std::string &why)
{
    const int32_t bits = static_cast<int32_t>(8 * key.size());
    if (const int32_t loaded = api.setkey(key.data(), bits); loaded != 1) {
        why = "fips_setkey refused the " + std::to_string(bits) + "-bit key (" + std::to_string(loaded) + ")";
        return false;
    }
    for (size_t at = 0; at < data.size(); at += 16) {
        const int32_t done = encrypt ? api.encrypt(data.data() + at, 16) : api.decrypt(data.data() + at, 16);
        if (done != 1) {
            why = std::string("fips_") + (encrypt ? "encrypt" : "decrypt") + " refused a block (" +
                  std::to_string(done) + ")";
            return false;
        }
    }
    return true;
}

// AESAVS Monte Carlo test for ECB, one outer round: 1000 chained
// operations from input under key. Gives the last output and the one
// before it, which the next key is made from.
bool monte_carlo_round(const module_api &api, bool encrypt, const std::vector<uint8_t> &key,
                       const std::vector<uint8_t> &input, std::vector<uint8_t> &output,
                       std::vector<uint8_t> &previous, std::string &why)
{
    const int32_t bits = static_cast<int32_t>(8 * key.size());
    if (const int32_t loaded = api.setkey(key.data(), bits); loaded != 1) {
        why = "fips_setkey refused the " + std::to_string(bits) + "-bit key (" + std::to_string(loaded) + ")";
        return false;
    }
    uint8_t block[16];
    uint8_t before[16];
    std::memcpy(block, input.data(), 16);
    for (int j = 0; j < 1000; ++j) {
        std::memcpy(before, block, 16);
        const int32_t done = encrypt ? api.encrypt(block, 16) : api.decrypt(block, 16);
        if (done != 1) {
            why = std::string("fips_") + (encrypt ? "encrypt" : "decrypt") + " refused a block (" +
                  std::to_string(done) + ")";
            return false;
        }
    }
    output.assign(block, block + 16);
    previous.assign(before, before + 16);
    return true;
}

// The next outer round's key (AESAVS): the key XOR the last 128, 192 or 256
// bits of the outputs of the last two operations.
std::vector<uint8_t> next_monte_carlo_key(const std::vector<uint8_t> &key,
                                          const std::vector<uint8_t> &output,
                                          const std::vector<uint8_t> &previous)
{
    std::vector<uint8_t> tail(previous);
    tail.insert(tail.end(), output.begin(), output.end());
    std::vector<uint8_t> next(key);
    const size_t skip = tail.size() - key.size();
    for (size_t i = 0; i < key.size(); ++i)
        next[i] = static_cast<uint8_t>(next[i] ^ tail[skip + i]);
    return next;
}

struct file_tally {
    int passed = 0;
    int failed = 0;
    std::string first_failure;

    void fail(const std::string &what, const std::string &detail)
    {
        ++failed;
        if (first_failure.empty())
            first_failure = what;
        complain("%s", detail.c_str());
    }
};

// Runs every record of a KAT or MMT file; false if the file is malformed.
bool check_known_answers(const module_api &api, const cavp_file &file, file_tally &tally)
{
    for (const cavp_record &record : file.records) {
        std::vector<uint8_t> key, input, expected;
        if (!field_bytes(file, record, "KEY", key, true) ||
            !field_bytes(file, record, input_name(record), input, false) ||
            !field_bytes(file, record, output_name(record), expected, false))
            return false;
        if (input.size() != expected.size()) {
            complain("%s:%d: %s and %s differ in length", file.path.c_str(),
                     file.lines[record.first].number, input_name(record), output_name(record));
            return false;
        }
        std::string why;
        const std::string name = record_name(file, record);
        if (!transform(api, encrypting(record), key, input, why))
            tally.fail(name, file.name + " " + name + ": " + why);
        else if (input != expected)
            tally.fail(name, file.name + " " + name + ": " + output_name(record) + " " + to_hex(input) +
                                 ", expected " + to_hex(expected));
        else
            ++tally.passed;
    }
    return true;
}

// Runs a Monte Carlo file: each record's output is checked from its own
// KEY and input, and each record's KEY and input against those that follow
// from the record before it in the section.
bool check_monte_carlo(const module_api &api, const cavp_file &file, file_tally &tally)
{
    const cavp_record *before = nullptr;
    std::vector<uint8_t> next_key, next_input;
    for (const cavp_record &record : file.records) {
        if (before != nullptr && before->section != record.section)
            before = nullptr;
        std::vector<uint8_t> key, input, expected;
        if (!field_bytes(file, record, "KEY", key, true) ||
            !field_bytes(file, record, input_name(record), input, false) ||
            !field_bytes(file, record, output_name(record), expected, false))
            return false;
        if (input.size() != 16 || expected.size() != 16) {
            complain("%s:%d: Monte Carlo records hold one block each", file.path.c_str(),
                     file.lines[record.first].number);
            return false;
        }
        const std::string name = record_name(file, record);
        const bool follows = before == nullptr || (key == next_key && input == next_input);
        std::vector<uint8_t> output, previous;
        std::string why;
        const bool ran = monte_carlo_round(api, encrypting(record), key, input, output, previous, why);
        if (!follows)
            tally.fail(name, file.name + " " + name + ": KEY or " + input_name(record) +
                                 " does not follow from the record before (expected KEY " +
                                 to_hex(next_key) + ", " + input_name(record) + " " +
                                 to_hex(next_input) + ")");
        else if (!ran)
            tally.fail(name, file.name + " " + name + ": " + why);
        else if (output != expected)
            tally.fail(name, file.name + " " + name + ": " + output_name(record) + " " + to_hex(output) +
                                 ", expected " + to_hex(expected));
        else
            ++tally.passed;
        if (!ran) {
            before = nullptr;
            continue;
        }
        next_key = next_monte_carlo_key(key, expected, previous);
        next_input = expected;
        before = &record;
    }
    return true;
}

std::string field_line(const char *name, const std::string &value)
{
    return std::string(name) + " = " + value;
}

// Runs response files (check mode).
int check_cavp_files(const module_api &api, int count, char *const *paths)
{
    int total_passed = 0;
    int total_failed = 0;
    bool unreadable = false;
    for (int i = 0; i < count; ++i) {
        cavp_file file;
        file_tally tally;
        bool ok = read_cavp_file(paths[i], file);
        if (ok && file.records.empty()) {
            complain("%s: no test vectors in it", paths[i]);
            ok = false;
        }
        if (ok)
            ok = file.monte_carlo ? check_monte_carlo(api, file, tally) : check_known_answers(api, file, tally);
        api.setkey(nullptr, 0);
        if (!ok) {
            print("%s: not run (unreadable or malformed)", paths[i]);
            unreadable = true;
            continue;
        }
        if (tally.failed == 0)
            print("%s: %d passed, 0 failed", file.name.c_str(), tally.passed);
        else
            print("%s: %d passed, %d failed; first failure %s", file.name.c_str(), tally.passed,
                  tally.failed, tally.first_failure.c_str());
        total_passed += tally.passed;
        total_failed += tally.failed;
    }
    if (count > 1)
        print("total: %d passed, %d failed in %d files%s", total_passed, total_failed, count,
              unreadable ? " (some not run)" : "");
    if (total_failed != 0)
        return exit_refused;
    return unreadable ? exit_usage : exit_ok;
}

// Answers one request file into out_path ("-" for standard output).
int answer_cavp_request(const module_api &api, const char *request_path, const char *out_path)
{
    cavp_file file;
    if (!read_cavp_file(request_path, file))
        return exit_usage;
    if (file.records.empty()) {
        complain("%s: no requests in it", request_path);
        return exit_usage;
    }
    std::string out;
    size_t next_record = 0;
    int answered = 0;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const cavp_line &line = file.lines[i];
        const cavp_record *record =
            next_record < file.records.size() && file.records[next_record].first == i
                ? &file.records[next_record]
                : nullptr;
        if (record == nullptr) {
            out += line.text + line.ending;
            continue;
        }
        ++next_record;
        const cavp_line &last = file.lines[record->last];
        const std::string &eol = last.ending.empty() ? file.default_ending : last.ending;
        if (record->find(file.lines, output_name(*record)) != nullptr) {
            complain("%s:%d: the record already has its %s: is this a response file? "
                     "(check it with: aesmodule-cli cavp FILE)",
                     request_path, line.number, output_name(*record));
            return exit_usage;
        }
        std::vector<uint8_t> key, input;
        if (!field_bytes(file, *record, "KEY", key, true) ||
            !field_bytes(file, *record, input_name(*record), input, false))
            return exit_usage;
        std::string why;
        if (!file.monte_carlo) {
            for (size_t f = record->first; f <= record->last; ++f)
                out += file.lines[f].text + (f == record->last ? eol : file.lines[f].ending);
            if (!transform(api, encrypting(*record), key, input, why)) {
                complain("%s %s: %s", file.name.c_str(), record_name(file, *record).c_str(), why.c_str());
                api.setkey(nullptr, 0);
                return exit_refused;
            }
            out += field_line(output_name(*record), to_hex(input)) + last.ending;
            ++answered;
        } else {
            if (input.size() != 16) {
                complain("%s:%d: a Monte Carlo request holds one block", request_path, line.number);
                return exit_usage;
            }
            std::vector<uint8_t> output, previous;
            for (int round = 0; round < 100; ++round) {
                for (const size_t f : record->fields) {
                    const std::string &name = file.lines[f].name;
                    const std::string value = name == "COUNT" ? std::to_string(round)
                                              : name == "KEY" ? to_hex(key)
                                                              : to_hex(input);
                    out += field_line(name.c_str(), value) + eol;
                }
                if (!monte_carlo_round(api, encrypting(*record), key, input, output, previous, why)) {
                    complain("%s %s: %s", file.name.c_str(), record_name(file, *record).c_str(),
                             why.c_str());
                    api.setkey(nullptr, 0);
                    return exit_refused;
                }
                out += field_line(output_name(*record), to_hex(output)) + (round == 99 ? last.ending : eol);
                if (round != 99)
                    out += eol;
                key = next_monte_carlo_key(key, output, previous);
                input = output;
                ++answered;
            }
        }
        i = record->last;
    }
    api.setkey(nullptr, 0);

    FILE *stream = stdout;
    const bool to_stdout = std::string_view(out_path) == "-";
    if (!to_stdout && (stream = std::fopen(out_path, "wb")) == nullptr) {
        complain("cannot open %s for writing: %s", out_path, std::strerror(errno));
        return exit_usage;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), stream) == out.size() &&
                         std::fflush(stream) == 0;
    const bool closed = to_stdout || std::fclose(stream) == 0;
    if (!written || !closed) {
        complain("cannot write %s: %s", to_stdout ? "standard output" : out_path, std::strerror(errno));
        return exit_usage;
    }
    note("%s: %d %s answered%s%s", file.name.c_str(), answered,
         file.monte_carlo ? "Monte Carlo rounds" : "vectors", to_stdout ? "" : " into ",
         to_stdout ? "" : out_path);
    return exit_ok;
}

} // namespace

int run_cavp(const command_line &cl)
{
    if (cl.request != nullptr) {
        if (!cl.arguments.empty()) {
            complain("cavp --request answers one request file; unexpected argument '%s'",
                     cl.arguments[0]);
            return exit_usage;
        }
    } else if (cl.arguments.empty()) {
        complain("cavp: missing FILE.rsp (or --request FILE.req)");
        return exit_usage;
    }
    loaded_library lib;
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    if (cl.request != nullptr)
        return answer_cavp_request(lib.api, cl.request, cl.out != nullptr ? cl.out : "-");
    return check_cavp_files(lib.api, static_cast<int>(cl.arguments.size()), cl.arguments.data());
}

} // namespace cli
