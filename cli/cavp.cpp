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

// Runs AES ECB test vectors through the module's setkey, encrypt and decrypt calls, either to
// compare recorded answers or to write missing ones. run_cavp picks the mode: check_cavp_files
// takes response files in turn and makes an exit code of their tallies, while answer_cavp_request
// copies a request to an output file and adds the answers. Both modes pull records from a
// cavp_reader, which also decides between the Monte Carlo and the known-answer path. transform and
// monte_carlo_round do the cipher work on the key held by the module, so setkey must succeed
// before the first block.
bool transform(const module_api &api, bool encrypt, const std::vector<uint8_t> &key,
               std::vector<uint8_t> &data, std::string &why)
{
    const int32_t bits = static_cast<int32_t>(8 * key.size());
    if (const int32_t loaded = api.setkey(key.data(), bits); loaded != 1) {
        why = "fips_setkey refused the " + std::to_string(bits) + "-bit key (" + std::to_string(loaded) + ")";
        return false;
    }
    // The size must be a multiple of 16, because the call is told 16 bytes even for the last step;
    // field_bytes has checked that for the callers here. A refusal at the third block leaves the
    // first 32 bytes already transformed, so data is not usable after false.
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

// The key is loaded once and one block is fed back into itself 1000 times. output and previous are
// assigned only after the last operation, so a refusal leaves them as the caller passed them.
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
        // Saved before the in-place call overwrites it. After the loop, before holds what went
        // into operation 1000, which is the output of operation 999.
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

// Needs 16 bytes in each of output and previous and a key of at most 32, or the subtraction for
// skip would wrap around.
std::vector<uint8_t> next_monte_carlo_key(const std::vector<uint8_t> &key,
                                          const std::vector<uint8_t> &output,
                                          const std::vector<uint8_t> &previous)
{
    std::vector<uint8_t> tail(previous);
    tail.insert(tail.end(), output.begin(), output.end());
    std::vector<uint8_t> next(key);
    // The tail is 32 bytes, previous first. A 16-byte key skips 16 and uses output alone, a
    // 24-byte key skips 8 and takes the last 8 bytes of previous too, and a 32-byte key skips
    // nothing.
    const size_t skip = tail.size() - key.size();
    for (size_t i = 0; i < key.size(); ++i)
        next[i] = static_cast<uint8_t>(next[i] ^ tail[skip + i]);
    return next;
}

namespace {

// Counts for one file. A record adds to passed or to failed once at most, and a malformed one adds
// to neither.
struct file_tally {
    int passed = 0;
    int failed = 0;
    // Holds the record's name, not the detail. Names from record_name are never empty, so an empty
    // string means no failure so far.
    std::string first_failure;

    void fail(const std::string &what, const std::string &detail)
    {
        ++failed;
        if (first_failure.empty())
            first_failure = what;
        complain("%s", detail.c_str());
    }
};

// Checks one record of a KAT or MMT file; false if it is malformed.
bool check_known_answer(const module_api &api, const cavp_reader &file, const cavp_record &record,
                        file_tally &tally)
{
    std::vector<uint8_t> key, input, expected;
    if (!field_bytes(file, record, "KEY", key, true) ||
        !field_bytes(file, record, input_name(record), input, false) ||
        !field_bytes(file, record, output_name(record), expected, false))
        return false;
    // Compared before the cipher runs, so unequal lengths are reported as a malformed file rather
    // than as a wrong answer.
    if (input.size() != expected.size()) {
        complain("%s:%d: %s and %s differ in length", file.path(), record.number(), input_name(record),
                 output_name(record));
        return false;
    }
    std::string why;
    const std::string name = record_name(record);
    // transform works in place, so from here on input holds the computed answer, which is why it
    // is compared with expected and printed under the output's name. A refusal by the module
    // counts as a failed record, and the file goes on.
    if (!transform(api, encrypting(record), key, input, why))
        tally.fail(name, std::string(file.name()) + " " + name + ": " + why);
    else if (input != expected)
        tally.fail(name, std::string(file.name()) + " " + name + ": " + output_name(record) + " " +
                             to_hex(input) + ", expected " + to_hex(expected));
    else
        ++tally.passed;
    return true;
}

// What a Monte Carlo record must start from, if the record before it in
// its section ran.
struct monte_carlo_chain {
    std::string section;  // empty before the first record and after a refusal
    std::vector<uint8_t> next_key;
    std::vector<uint8_t> next_input;
};

// Checks one record of a Monte Carlo file: its output from its own KEY and
// input, and its KEY and input against those that follow from the record
// before it in the section. false if it is malformed.
bool check_monte_carlo(const module_api &api, const cavp_reader &file, const cavp_record &record,
                       monte_carlo_chain &chain, file_tally &tally)
{
    std::vector<uint8_t> key, input, expected;
    if (!field_bytes(file, record, "KEY", key, true) ||
        !field_bytes(file, record, input_name(record), input, false) ||
        !field_bytes(file, record, output_name(record), expected, false))
        return false;
    // field_bytes accepts several whole blocks, but monte_carlo_round reads just the first 16
    // bytes, so longer values are turned away here.
    if (input.size() != 16 || expected.size() != 16) {
        complain("%s:%d: Monte Carlo records hold one block each", file.path(), record.number());
        return false;
    }
    const std::string name = record_name(record);
    const std::string where = std::string(file.name()) + " " + name + ": ";
    // A record whose section differs from the chain's has nothing to follow and passes this test.
    // That covers the first record, the first one after a change of direction, and the one after a
    // refusal, since a record's own section is never empty.
    const bool follows =
        chain.section != record.section || (key == chain.next_key && input == chain.next_input);
    std::vector<uint8_t> output, previous;
    std::string why;
    // Run even if the record does not follow, because the next link needs previous. The order of
    // the tests below then makes a broken link the one failure reported for the record.
    const bool ran = monte_carlo_round(api, encrypting(record), key, input, output, previous, why);
    if (!follows)
        tally.fail(name, where + "KEY or " + input_name(record) +
                             " does not follow from the record before (expected KEY " +
                             to_hex(chain.next_key) + ", " + input_name(record) + " " +
                             to_hex(chain.next_input) + ")");
    else if (!ran)
        tally.fail(name, where + why);
    else if (output != expected)
        tally.fail(name, where + output_name(record) + " " + to_hex(output) + ", expected " +
                             to_hex(expected));
    else
        ++tally.passed;
    if (!ran) {
        // Without a run there is no previous to derive the next key from, so the next record is
        // taken as a fresh start.
        chain.section.clear();
        return true;
    }
    chain.section = record.section;
    // Built from the file's expected answer, not the computed one. One wrong answer therefore does
    // not by itself make the next record look out of sequence: with a 128-bit key, the next key is
    // simply key XOR expected.
    chain.next_key = next_monte_carlo_key(key, expected, previous);
    chain.next_input = expected;
    return true;
}

// Runs one response file: false if it cannot be read or is malformed.
bool check_cavp_file(const module_api &api, const char *path, file_tally &tally)
{
    cavp_reader file;
    if (!file.open(path))
        return false;
    cavp_record record;
    // Lives as long as the file does, so the first record of the next file is not tied to the last
    // one of this file.
    monte_carlo_chain chain;
    bool any = false;
    int got;
    while ((got = file.next(record, nullptr)) == 1) {
        any = true;
        // Asked inside the loop because the reader settles the kind of test only when it has begun
        // the first record.
        const bool ok = file.monte_carlo() ? check_monte_carlo(api, file, record, chain, tally)
                                           : check_known_answer(api, file, record, tally);
        if (!ok)
            return false;
    }
    if (got < 0)
        return false;
    // A file with a header but no records would otherwise be reported as 0 passed, 0 failed and
    // count as a success.
    if (!any) {
        complain("%s: no test vectors in it", path);
        return false;
    }
    return true;
}

// Adds no line ending; the callers choose one, since the last line of a file may have none.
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
        file_tally tally;
        bool ok = false;
        try {
            ok = check_cavp_file(api, paths[i], tally);
        } catch (...) {
            api.setkey(nullptr, 0);
            // An exception ends the whole command, so the remaining files are not tried and no
            // total is printed.
            return report_exception(paths[i]);
        }
        // Placed before the test of ok, so that the continue for an unreadable file does not skip
        // it.
        api.setkey(nullptr, 0);
        if (!ok) {
            print("%s: not run (unreadable or malformed)", paths[i]);
            unreadable = true;
            // Counts gathered before the malformed line are left out of the totals; the file only
            // sets unreadable.
            continue;
        }
        const std::string_view p(paths[i]);
        const std::string name(p.substr(p.find_last_of('/') == std::string_view::npos ? 0 : p.find_last_of('/') + 1));
        if (tally.failed == 0)
            print("%s: %d passed, 0 failed", name.c_str(), tally.passed);
        else
            print("%s: %d passed, %d failed; first failure %s", name.c_str(), tally.passed,
                  tally.failed, tally.first_failure.c_str());
        total_passed += tally.passed;
        total_failed += tally.failed;
    }
    if (count > 1)
        print("total: %d passed, %d failed in %d files%s", total_passed, total_failed, count,
              unreadable ? " (some not run)" : "");
    // Failed vectors outrank unreadable files: with one file failing and another malformed, the
    // result is exit_refused.
    if (total_failed != 0)
        return exit_refused;
    return unreadable ? exit_usage : exit_ok;
}

// Answers one record into out: a known-answer record gains its answer, a
// Monte Carlo one becomes the 100 records of its rounds. exit_ok, or the
// exit code after saying what is wrong.
int answer_record(const module_api &api, const cavp_reader &file, const cavp_record &record,
                  output_file &out, int &answered)
{
    // The reader gives records with at least one line and has moved trailing comments out, so this
    // is the record's last field.
    const cavp_line &last = record.lines.back();
    // Used where another line must follow. The last line of the file may have no ending, and the
    // answer would then be glued to it.
    const std::string &eol = last.ending.empty() ? file.default_ending() : last.ending;
    if (record.find(output_name(record)) != nullptr) {
        complain("%s:%d: the record already has its %s: is this a response file? "
                 "(check it with: aesmodule-cli cavp FILE)",
                 file.path(), record.number(), output_name(record));
        return exit_usage;
    }
    std::vector<uint8_t> key, input;
    if (!field_bytes(file, record, "KEY", key, true) ||
        !field_bytes(file, record, input_name(record), input, false))
        return exit_usage;
    std::string text;
    std::string why;
    if (!file.monte_carlo()) {
        // Lines are copied as read, and comparing addresses finds the last one. If that one had no
        // ending it gains eol, and the answer below takes the empty ending instead, so the file
        // still ends without a newline.
        for (const cavp_line &line : record.lines)
            text += line.text + (&line == &last ? eol : line.ending);
        if (!transform(api, encrypting(record), key, input, why)) {
            complain("%s %s: %s", file.name(), record_name(record).c_str(), why.c_str());
            return exit_refused;
        }
        text += field_line(output_name(record), to_hex(input)) + last.ending;
        ++answered;
        return out.write(text.data(), text.size()) ? exit_ok : exit_usage;
    }
    if (input.size() != 16) {
        complain("%s:%d: a Monte Carlo request holds one block", file.path(), record.number());
        return exit_usage;
    }
    std::vector<uint8_t> output, previous;
    // Each pass writes one full record with COUNT running from 0 to 99, whatever COUNT the request
    // had. Comments inside the record are not repeated.
    for (int round = 0; round < 100; ++round) {
        text.clear();
        for (const cavp_line &line : record.lines) {
            if (line.kind != cavp_line::field)
                continue;
            // The reader admits four field names and a record with its answer was refused above,
            // so a field that is neither COUNT nor KEY is the input.
            const std::string value = line.name == "COUNT" ? std::to_string(round)
                                      : line.name == "KEY" ? to_hex(key)
                                                           : to_hex(input);
            text += field_line(line.name.c_str(), value) + eol;
        }
        if (!monte_carlo_round(api, encrypting(record), key, input, output, previous, why)) {
            complain("%s %s: %s", file.name(), record_name(record).c_str(), why.c_str());
            return exit_refused;
        }
        // Rounds are separated by a blank line. The last one gets neither that line nor a new
        // ending, because whatever followed the record in the request is copied after it.
        text += field_line(output_name(record), to_hex(output)) + (round == 99 ? last.ending : eol);
        if (round != 99)
            text += eol;
        if (!out.write(text.data(), text.size()))
            return exit_usage;
        // key must be renewed while output and previous still belong to this round, as the next
        // monte_carlo_round overwrites both.
        key = next_monte_carlo_key(key, output, previous);
        input = output;
        ++answered;
    }
    return exit_ok;
}

// Answers the request that file reads into out, which is complete only if
// every record was answered.
int answer_cavp_request(const module_api &api, cavp_reader &file, output_file &out)
{
    cavp_record record;
    int answered = 0;
    bool any = false;
    int got;
    // Passing out makes the reader copy the header, sections and blank lines as it meets them, so
    // they land between the answers in their old order. The final call, which gives 0, copies what
    // follows the last record.
    while ((got = file.next(record, &out)) == 1) {
        any = true;
        const int rc = answer_record(api, file, record, out, answered);
        api.setkey(nullptr, 0);
        if (rc != exit_ok)
            return rc;
    }
    if (got < 0)
        return exit_usage;
    if (!any) {
        complain("%s: no requests in it", file.path());
        return exit_usage;
    }
    // Reached only when no record was refused and the end of the file was read; the earlier
    // returns leave out uncommitted.
    if (!out.commit())
        return exit_usage;
    const bool to_stdout = out.stream() == stdout;
    note("%s: %d %s answered%s%s", file.name(), answered,
         file.monte_carlo() ? "Monte Carlo rounds" : "vectors", to_stdout ? "" : " into ",
         to_stdout ? "" : out.name());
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
    // The request and its answer are opened first: a bad path or an answer
    // that would overwrite the request is refused before the module loads.
    cavp_reader request;
    output_file out;
    if (cl.request != nullptr) {
        // Kept in a named string because open is handed a pointer into it.
        const std::string request_option = std::string("--request ") + cl.request;
        if (!request.open(cl.request) ||
            !out.open(cl.out != nullptr ? cl.out : "-", {{request.descriptor(), request_option.c_str()}}))
            return exit_usage;
    }
    loaded_library lib;
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    if (cl.request != nullptr) {
        // Check mode needs no such handler here, since check_cavp_files catches exceptions around
        // each file itself.
        try {
            return answer_cavp_request(lib.api, request, out);
        } catch (...) {
            lib.api.setkey(nullptr, 0);
            return report_exception(cl.request);
        }
    }
    return check_cavp_files(lib.api, static_cast<int>(cl.arguments.size()), cl.arguments.data());
}

} // namespace cli
