// SPDX-License-Identifier: Apache-2.0
// The acvp command: a NIST ACVP vector set for ACVP-AES-ECB 1.0 answered
// through the module's exported functions (AESAVS: AFT groups of 1 to 10
// blocks a case, one call a block; MCT groups by the Monte Carlo test for
// ECB), written as a submission and optionally compared with expected
// results.
#include "acvp.h"
#include "cavp.h"
#include "hex.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

namespace cli {

// Takes a parsed prompt through structural checks, has the module answer it case by case, and
// builds the submission as JSON. run_acvp drives the order: acvp_vector_set vets the envelope
// before the module loads, then answer_vector_set walks groups and cases and hands each to
// answer_aft or answer_mct. Malformed input travels up as acvp_error and a refusal by the module
// as module_refusal, which run_acvp turns into different exit codes. The text built by acvp_where
// prefixes those messages, so a failure names its group and case.
std::string acvp_where(const acvp_json *group, const acvp_json *test)
{
    std::string where;
    // Tolerates a missing or non-integer id by giving "?", since answer_vector_set builds this
    // prefix before it has checked the ids. With group 1 and case 5 the result is "tgId 1, tcId 5:
    // ".
    const auto id = [](const acvp_json *object, const char *name) {
        const auto it = object->find(name);
        return it != object->end() && it->is_number_integer() ? std::to_string(it->get<long long>()) : std::string("?");
    };
    if (group != nullptr)
        where += "tgId " + id(group, "tgId");
    if (test != nullptr)
        where += (where.empty() ? "" : ", ") + std::string("tcId ") + id(test, "tcId");
    return where.empty() ? where : where + ": ";
}

// The result refers into object, so it is valid no longer than the document it came from.
const acvp_json &acvp_member(const acvp_json &object, const char *name, acvp_json::value_t type,
                             const std::string &where)
{
    const auto it = object.find(name);
    if (it == object.end())
        throw acvp_error(where + "missing \"" + name + "\"");
    const bool integer = type == acvp_json::value_t::number_integer;
    // Integers are tested by predicate, not by type equality: the parser stores a non-negative
    // number as number_unsigned, so a plain comparison with number_integer would refuse "tgId": 1.
    if (integer ? !it->is_number_integer() : it->type() != type) {
        const char *wanted = integer                              ? "an integer"
                             : type == acvp_json::value_t::array  ? "an array"
                             : type == acvp_json::value_t::object ? "an object"
                                                                  : "a string";
        throw acvp_error(where + "\"" + name + "\" is not " + wanted);
    }
    return *it;
}

// Returns a reference into document, which must outlive it. Groups and cases are not looked at
// here; answer_vector_set checks those as it reaches them.
const acvp_json &acvp_vector_set(const acvp_json &document)
{
    const acvp_json *set = &document;
    if (document.is_array()) {
        // The wrapped form needs exactly two elements. The version member has to be present, but
        // its value is not examined.
        if (document.size() != 2 || !document[0].is_object() || !document[0].contains("acvVersion") ||
            !document[1].is_object())
            throw acvp_error("neither a vector set nor [{\"acvVersion\": ...}, {vector set}]");
        set = &document[1];
    } else if (!document.is_object()) {
        throw acvp_error("neither a vector set nor [{\"acvVersion\": ...}, {vector set}]");
    }
    const std::string algorithm = acvp_member(*set, "algorithm", acvp_json::value_t::string, "").get<std::string>();
    if (algorithm != "ACVP-AES-ECB")
        throw acvp_error("algorithm \"" + algorithm + "\": only ACVP-AES-ECB is answered");
    const std::string revision = acvp_member(*set, "revision", acvp_json::value_t::string, "").get<std::string>();
    if (revision != "1.0")
        throw acvp_error("revision \"" + revision + "\" of ACVP-AES-ECB: only 1.0 is answered");
    // Called for the exception alone. answer_vector_set later reads both members with operator[]
    // on a const object, which requires that the key exists.
    acvp_member(*set, "vsId", acvp_json::value_t::number_integer, "");
    acvp_member(*set, "testGroups", acvp_json::value_t::array, "");
    return *set;
}

namespace {

std::string upper_hex(const std::vector<uint8_t> &bytes)
{
    std::string text = to_hex(bytes);
    // toupper is defined for unsigned char values and EOF, hence the cast before the call.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A hex field of test: bytes, their number checked (exactly `exact`, or
// whole 16-byte blocks, at least one, when exact is 0).
std::vector<uint8_t> hex_field(const acvp_json &test, const char *name, size_t exact, const std::string &where)
{
    // The text is vetted for even length and valid digits before from_hex sees it; the byte count
    // is checked on the decoded result.
    const std::string text = acvp_member(test, name, acvp_json::value_t::string, where).get<std::string>();
    if (text.size() % 2 != 0)
        throw acvp_error(where + name + ": an odd number of hex digits (" + std::to_string(text.size()) + ")");
    // hex_invalid_at gives the text's size when no digit is bad. Its index counts from 0 and the
    // message from 1, so a bad first character is reported at position 1.
    if (const size_t bad = hex_invalid_at(text); bad != text.size())
        throw acvp_error(where + name + ": not a hexadecimal digit at position " + std::to_string(bad + 1));
    std::vector<uint8_t> bytes = from_hex(text);
    if (exact != 0 && bytes.size() != exact)
        throw acvp_error(where + name + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                         std::to_string(exact));
    // The empty test is needed because 0 % 16 is 0. So 32 bytes pass as two blocks, while 0 and 20
    // bytes are refused.
    if (exact == 0 && (bytes.empty() || bytes.size() % 16 != 0))
        throw acvp_error(where + name + ": " + std::to_string(bytes.size()) +
                         " bytes, not a whole number of 16-byte blocks");
    return bytes;
}

// A refusal of the module: the exit code is exit_refused.
struct module_refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The answer to one AFT case: its input split into blocks, one exported
// call a block.
acvp_json answer_aft(const module_api &api, bool encrypt, size_t key_size, const acvp_json &test,
                     const std::string &where)
{
    const std::vector<uint8_t> key = hex_field(test, "key", key_size, where);
    // The input field depends on the direction: "pt" to encrypt, "ct" to decrypt. transform works
    // on data in place, so the same vector holds the answer afterwards.
    std::vector<uint8_t> data = hex_field(test, encrypt ? "pt" : "ct", 0, where);
    std::string why;
    const bool done = transform(api, encrypt, key, data, why);
    // Done before the result is tested, so a refused case takes this path too. In set_cipher_key a
    // length of 0 wipes the key context without reading the pointer.
    api.setkey(nullptr, 0);
    if (!done)
        throw module_refusal(where + why);
    acvp_json answer = acvp_json::object();
    answer["tcId"] = test["tcId"];
    answer[encrypt ? "ct" : "pt"] = upper_hex(data);
    return answer;
}

// The answer to one MCT case: the 100 outer rounds of the AESAVS Monte
// Carlo test for ECB, each as {key, pt, ct}.
acvp_json answer_mct(const module_api &api, bool encrypt, size_t key_size, const acvp_json &test,
                     const std::string &where)
{
    std::vector<uint8_t> key = hex_field(test, "key", key_size, where);
    // The chain starts from a single block, so exactly 16 bytes are required here, unlike the AFT
    // input.
    std::vector<uint8_t> input = hex_field(test, encrypt ? "pt" : "ct", 16, where);
    acvp_json results = acvp_json::array();
    std::vector<uint8_t> output, previous;
    std::string why;
    for (int round = 0; round < 100; ++round) {
        if (!monte_carlo_round(api, encrypt, key, input, output, previous, why)) {
            // The throw leaves the loop and skips the call after it, so the key is cleared here as
            // well.
            api.setkey(nullptr, 0);
            throw module_refusal(where + why);
        }
        acvp_json record = acvp_json::object();
        record["key"] = upper_hex(key);
        // input is the plaintext when encrypting and the ciphertext when decrypting; the record
        // keeps its field names either way.
        record["pt"] = upper_hex(encrypt ? input : output);
        record["ct"] = upper_hex(encrypt ? output : input);
        results.push_back(std::move(record));
        // Both replacements come after the record is stored, because it must show the key and
        // input this round used. The round's output becomes the next round's input.
        key = next_monte_carlo_key(key, output, previous);
        input = output;
    }
    api.setkey(nullptr, 0);
    acvp_json answer = acvp_json::object();
    answer["tcId"] = test["tcId"];
    answer["resultsArray"] = std::move(results);
    return answer;
}

// The submission answering the vector set set.
acvp_json answer_vector_set(const module_api &api, const acvp_json &set)
{
    // An empty vector set answers nothing, and compared with expected
    // results it would pass without a check.
    if (set["testGroups"].empty())
        throw acvp_error("the vector set has no test groups: nothing to answer");
    acvp_json groups = acvp_json::array();
    for (const acvp_json &group : set["testGroups"]) {
        if (!group.is_object())
            throw acvp_error("a test group that is not an object");
        const std::string where = acvp_where(&group, nullptr);
        acvp_member(group, "tgId", acvp_json::value_t::number_integer, where);
        const std::string type = acvp_member(group, "testType", acvp_json::value_t::string, where).get<std::string>();
        const std::string direction =
            acvp_member(group, "direction", acvp_json::value_t::string, where).get<std::string>();
        const long long bits = acvp_member(group, "keyLen", acvp_json::value_t::number_integer, where).get<long long>();
        if (type != "AFT" && type != "MCT")
            throw acvp_error(where + "testType \"" + type + "\": only AFT and MCT are answered");
        if (direction != "encrypt" && direction != "decrypt")
            throw acvp_error(where + "direction \"" + direction + "\": neither encrypt nor decrypt");
        if (bits != 128 && bits != 192 && bits != 256)
            throw acvp_error(where + "keyLen " + std::to_string(bits) + ": AES keys are 128, 192 or 256 bits");
        const acvp_json &cases = acvp_member(group, "tests", acvp_json::value_t::array, where);
        if (cases.empty())
            throw acvp_error(where + "no test cases: nothing to answer");
        acvp_json tests = acvp_json::array();
        for (const acvp_json &test : cases) {
            if (!test.is_object())
                throw acvp_error(where + "a test case that is not an object");
            const std::string at = acvp_where(&group, &test);
            acvp_member(test, "tcId", acvp_json::value_t::number_integer, at);
            const size_t key_size = static_cast<size_t>(bits / 8);
            tests.push_back(type == "AFT" ? answer_aft(api, direction == "encrypt", key_size, test, at)
                                          : answer_mct(api, direction == "encrypt", key_size, test, at));
        }
        acvp_json answered = acvp_json::object();
        answered["tgId"] = group["tgId"];
        answered["tests"] = std::move(tests);
        groups.push_back(std::move(answered));
    }
    acvp_json answer = acvp_json::object();
    answer["vsId"] = set["vsId"];
    answer["algorithm"] = "ACVP-AES-ECB";
    answer["revision"] = "1.0";
    answer["testGroups"] = std::move(groups);
    return acvp_json::array({acvp_json::object({{"acvVersion", "1.0"}}), std::move(answer)});
}

// One step of the way to a JSON value: a member's name, or an element's
// index (name empty).
struct json_step {
    std::string name;
    size_t index = 0;
};

// Finds the first member name that an object of a document gives twice
// (which a JSON parser would otherwise answer with the last value alone),
// as the parser reports each event: the way to that member, its name last.
class duplicate_finder {
public:
    bool found() const { return !duplicate_.empty(); }
    const std::vector<json_step> &way() const { return duplicate_; }

    bool operator()(int, nlohmann::detail::parse_event_t event, acvp_json &parsed)
    {
        using event_t = nlohmann::detail::parse_event_t;
        switch (event) {
        case event_t::object_start:
        case event_t::array_start:
            enter_element();
            open_.push_back(frame{event == event_t::array_start, 0, {}, {}});
            break;
        case event_t::value:
            enter_element();
            break;
        case event_t::key: {
            frame &object = open_.back();
            object.key = parsed.get<std::string>();
            if (!object.names.insert(object.key).second && !found()) {
                for (const frame &f : open_)
                    duplicate_.push_back(f.array ? json_step{"", f.index - 1} : json_step{f.key, 0});
            }
            break;
        }
        case event_t::object_end:
        case event_t::array_end:
            open_.pop_back();
            break;
        }
        return true;
    }

private:
    struct frame {
        bool array;
        size_t index;  // elements seen so far, in an array
        std::string key;  // the member being read, in an object
        std::set<std::string> names;
    };

    void enter_element()
    {
        if (!open_.empty() && open_.back().array)
            ++open_.back().index;
    }

    std::vector<frame> open_;
    std::vector<json_step> duplicate_;
};

// Where the way leads in document, for a message: "tgId 3, tcId 17: "
// and the rest of the way ("resultsArray[4]: ") before the member's name.
std::string where_on(const acvp_json &document, const std::vector<json_step> &way)
{
    const acvp_json *at = &document;
    const acvp_json *group = nullptr;
    const acvp_json *test = nullptr;
    std::string rest;
    std::string previous;
    for (size_t i = 0; i + 1 < way.size(); ++i) {
        const json_step &step = way[i];
        if (step.name.empty()) {
            at = &(*at)[step.index];
            if (previous == "testGroups")
                group = at, test = nullptr, rest.clear();
            else if (previous == "tests")
                test = at, rest.clear();
            else if (!previous.empty()) {
                // Appended piece by piece: GCC 12 misreads the temporary of
                // "[" + string as an overlapping copy (-Wrestrict) at -O2.
                rest += '[';
                rest += std::to_string(step.index);
                rest += ']';
            }
        } else {
            at = &(*at)[step.name];
            if (step.name != "testGroups" && step.name != "tests")
                rest += (rest.empty() ? "" : ".") + step.name;
        }
        previous = step.name;
    }
    return acvp_where(group, test) + (rest.empty() ? "" : rest + ": ");
}

// A JSON file, read whole and parsed; fd is left open in *file for the
// output's same-file check. A member given twice in an object is refused.
// false after saying what is wrong.
bool read_json(const char *path, std::FILE *&file, acvp_json &document)
{
    file = std::fopen(path, "rb");
    if (file == nullptr) {
        complain("cannot open %s: %s", path, std::strerror(errno));
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0)
        text.append(buffer, got);
    if (std::ferror(file)) {
        complain("cannot read %s: %s", path, std::strerror(errno));
        return false;
    }
    duplicate_finder duplicates;
    try {
        document = acvp_json::parse(text, std::ref(duplicates));
    } catch (const acvp_json::parse_error &e) {
        complain("%s: not JSON: %s", path, e.what());
        return false;
    }
    if (duplicates.found()) {
        complain("%s: %smember \"%s\" given twice", path, where_on(document, duplicates.way()).c_str(),
                 duplicates.way().back().name.c_str());
        return false;
    }
    return true;
}

// Closes its file on whichever return leaves run_acvp. The pointer stays null when no expected
// file was asked for, and then nothing is closed.
struct closing_file {
    std::FILE *file = nullptr;
    ~closing_file()
    {
        if (file != nullptr)
            std::fclose(file);
    }
};

} // namespace

int run_acvp(const command_line &cl)
{
    if (cl.arguments.size() != 1) {
        if (cl.arguments.empty())
            complain("acvp: missing PROMPT.json");
        else
            complain("acvp answers one vector set; unexpected argument '%s'", cl.arguments[1]);
        return exit_usage;
    }
    const char *prompt_path = cl.arguments[0];
    if (cl.expected != nullptr && cl.out != nullptr && output_descriptor(cl.out) == STDOUT_FILENO) {
        complain("acvp --expected prints its counts on standard output: give --out a file");
        return exit_usage;
    }
    // Everything is read and checked, and the output opened, before the
    // module loads; the output is complete or not there.
    closing_file prompt_file, expected_file;
    acvp_json prompt, expected;
    if (!read_json(prompt_path, prompt_file.file, prompt))
        return exit_usage;
    if (cl.expected != nullptr && !read_json(cl.expected, expected_file.file, expected))
        return exit_usage;
    const acvp_json *set = nullptr;
    const acvp_json *expected_set = nullptr;
    try {
        set = &acvp_vector_set(prompt);
    } catch (const acvp_error &e) {
        complain("%s: %s", prompt_path, e.what());
        return exit_usage;
    }
    try {
        if (cl.expected != nullptr)
            expected_set = &acvp_vector_set(expected);
    } catch (const acvp_error &e) {
        complain("%s: %s", cl.expected, e.what());
        return exit_usage;
    }
    output_file out;
    const bool writes = cl.expected == nullptr || cl.out != nullptr;
    const std::string expected_option = cl.expected != nullptr ? std::string("--expected ") + cl.expected : "";
    if (writes && !out.open(cl.out != nullptr ? cl.out : "-",
                            {{fileno(prompt_file.file), prompt_path},
                             {expected_file.file != nullptr ? fileno(expected_file.file) : -1,
                              expected_option.c_str()}}))
        return exit_usage;
    loaded_library lib;
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    acvp_json response;
    std::vector<std::string> counts;
    int rc = exit_ok;
    try {
        response = answer_vector_set(lib.api, *set);
    } catch (const acvp_error &e) {
        complain("%s: %s", prompt_path, e.what());
        return exit_usage;
    } catch (const module_refusal &e) {
        complain("%s: %s", prompt_path, e.what());
        return exit_refused;
    } catch (...) {
        lib.api.setkey(nullptr, 0);
        return report_exception(prompt_path);
    }
    if (expected_set != nullptr) {
        try {
            rc = acvp_compare(response[1], *expected_set, counts);
        } catch (const acvp_error &e) {
            complain("%s: %s", cl.expected, e.what());
            return exit_usage;
        }
    }
    if (writes) {
        const std::string text = response.dump(2) + "\n";
        if (!out.write(text.data(), text.size()) || !out.commit())
            return exit_usage;
    }
    for (const std::string &line : counts)
        print("%s", line.c_str());
    return rc;
}

} // namespace cli
