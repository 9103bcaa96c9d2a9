// SPDX-License-Identifier: Apache-2.0
// The acvp command's --expected: the answers compared with a vector set of
// expected results (the layout of NIST's expectedResults.json), case by
// case, by tgId and tcId.
#include "acvp.h"

#include <cctype>
#include <string>
#include <vector>

namespace cli {
namespace {

// Scores a response against expected results in two passes, so that a case present on only one
// side counts as a failure. The first pass walks the answered groups, pairs cases by id, compares
// their hex and then counts expected cases the group lacks; the second looks for expected groups
// with no answer at all. Both passes feed the same totals and the same first mismatch, which
// become the closing lines and the exit code. A differing value is a counted failure, while
// malformed expected results throw acvp_error and end the comparison.
std::string upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast to unsigned char.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The element of array whose member name equals id, or null.
const acvp_json *find_by(const acvp_json &array, const char *name, const acvp_json &id)
{
    // Elements that are not objects or lack the member are passed over without an error, so
    // callers that must reject them check for themselves. The first match wins, and the pointer is
    // into array.
    for (const acvp_json &element : array)
        if (element.is_object() && element.contains(name) && element[name] == id)
            return &element;
    return nullptr;
}

// A hex value of an expected record, in upper case.
std::string expected_hex(const acvp_json &object, const char *name, const std::string &where)
{
    return upper(acvp_member(object, name, acvp_json::value_t::string, where).get<std::string>());
}

// Empty if answer matches expected, else what differs.
std::string compare_case(const acvp_json &answer, const acvp_json &expected, const std::string &where)
{
    // The answer's own shape picks the comparison: resultsArray marks a Monte Carlo case,
    // otherwise the answer holds just one of ct and pt. Only the expected side needs upper-casing,
    // as the answers are built in upper case.
    if (!answer.contains("resultsArray")) {
        const char *name = answer.contains("ct") ? "ct" : "pt";
        const std::string want = expected_hex(expected, name, where);
        const std::string got = answer[name].get<std::string>();
        return got == want ? std::string() : std::string(name) + " " + got + ", expected " + want;
    }
    const acvp_json &want = acvp_member(expected, "resultsArray", acvp_json::value_t::array, where);
    const acvp_json &got = answer["resultsArray"];
    // A different record count is thrown as malformed input, not counted as a mismatch: 99
    // expected records against the 100 answered stop the whole comparison.
    if (want.size() != got.size())
        throw acvp_error(where + "resultsArray: " + std::to_string(want.size()) + " records, expected " +
                         std::to_string(got.size()));
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string at = where + "resultsArray[" + std::to_string(i) + "]: ";
        if (!want[i].is_object())
            throw acvp_error(at + "not an object");
        // The first differing value ends the case, so a case adds one failure however many records
        // differ. The returned text leaves out the group and case, which the caller puts in front;
        // only thrown errors carry them here.
        for (const char *name : {"key", "pt", "ct"}) {
            const std::string value = expected_hex(want[i], name, at);
            if (got[i][name].get<std::string>() != value)
                return "resultsArray[" + std::to_string(i) + "]." + name + " " + got[i][name].get<std::string>() +
                       ", expected " + value;
        }
    }
    return std::string();
}

} // namespace

int acvp_compare(const acvp_json &response, const acvp_json &expected, std::vector<std::string> &lines)
{
    // Both arguments must already hold testGroups, since indexing a const object does not add a
    // missing member; acvp_vector_set has checked this for expected.
    const acvp_json &expected_groups = expected["testGroups"];
    int total_passed = 0, total_failed = 0, groups = 0;
    std::string first_mismatch;
    std::vector<std::string> unanswered_lines;
    // Keeps the earliest difference only; the counts are kept separately by the callers.
    const auto fail = [&first_mismatch](const std::string &at, const std::string &difference) {
        if (first_mismatch.empty())
            first_mismatch = at + difference;
    };
    // The expected cases of expected_tests that answered lacks (null: the
    // whole group is unanswered): each a failure, named in a line.
    const auto count_unanswered = [&](const acvp_json &expected_group, const acvp_json &expected_tests,
                                      const acvp_json *answered, int &failed) {
        std::string ids;
        for (const acvp_json &want : expected_tests) {
            if (!want.is_object())
                throw acvp_error(acvp_where(&expected_group, nullptr) + "an expected case that is not an object");
            const acvp_json &id =
                acvp_member(want, "tcId", acvp_json::value_t::number_integer, acvp_where(&expected_group, &want));
            if (answered != nullptr && find_by(*answered, "tcId", id) != nullptr)
                continue;
            ++failed;
            fail(acvp_where(&expected_group, &want), "not answered");
            ids += (ids.empty() ? "" : ", ") + std::to_string(id.get<long long>());
        }
        if (!ids.empty()) {
            const std::string where = acvp_where(&expected_group, nullptr);
            unanswered_lines.push_back(where + "not answered: tcId " + ids);
        }
    };
    // where ends in ": ", so its last two characters are cut before the counts are joined on:
    // "tgId 3: " gives "tgId 3: 10 passed, 0 failed".
    const auto group_line = [&](const std::string &where, int passed, int failed) {
        lines.push_back(where.substr(0, where.size() - 2) + ": " + std::to_string(passed) + " passed, " +
                        std::to_string(failed) + " failed");
        total_passed += passed;
        total_failed += failed;
        ++groups;
    };
    for (const acvp_json &group : response["testGroups"]) {
        const std::string where = acvp_where(&group, nullptr);
        const acvp_json *expected_group = find_by(expected_groups, "tgId", group["tgId"]);
        const acvp_json *expected_tests = nullptr;
        if (expected_group != nullptr)
            expected_tests = &acvp_member(*expected_group, "tests", acvp_json::value_t::array, where);
        int passed = 0, failed = 0;
        for (const acvp_json &test : group["tests"]) {
            const std::string at = acvp_where(&group, &test);
            // With no expected group, want stays null for its cases, and they all fail as "no
            // expected result".
            const acvp_json *want = expected_tests != nullptr ? find_by(*expected_tests, "tcId", test["tcId"]) : nullptr;
            const std::string difference =
                want == nullptr ? std::string("no expected result") : compare_case(test, *want, at);
            if (difference.empty()) {
                ++passed;
                continue;
            }
            ++failed;
            fail(at, difference);
        }
        // Runs after the loop and skips ids that were answered, so no failure is counted twice.
        // Answers 1, 2, 3 against expected 1, 2, 4, with 2 differing: 1 passes, 2 and 3 fail
        // above, 4 is added here, giving 1 passed, 3 failed.
        if (expected_tests != nullptr)
            count_unanswered(*expected_group, *expected_tests, &group["tests"], failed);
        group_line(where, passed, failed);
    }
    // Expected groups that the prompt did not have.
    for (const acvp_json &expected_group : expected_groups) {
        // Checked before the member lookups below, because find_by in the first pass skips such an
        // element silently.
        if (!expected_group.is_object())
            throw acvp_error("an expected test group that is not an object");
        const std::string where = acvp_where(&expected_group, nullptr);
        const acvp_json &id = acvp_member(expected_group, "tgId", acvp_json::value_t::number_integer, where);
        if (find_by(response["testGroups"], "tgId", id) != nullptr)
            continue;
        int failed = 0;
        count_unanswered(expected_group, acvp_member(expected_group, "tests", acvp_json::value_t::array, where),
                         nullptr, failed);
        group_line(where, 0, failed);
    }
    // Held back until now so that the group lines stay together, ahead of the details.
    lines.insert(lines.end(), unanswered_lines.begin(), unanswered_lines.end());
    if (!first_mismatch.empty())
        lines.push_back("first mismatch: " + first_mismatch);
    lines.push_back("total: " + std::to_string(total_passed) + " passed, " + std::to_string(total_failed) +
                    " failed in " + std::to_string(groups) + " groups");
    return total_failed == 0 ? exit_ok : exit_refused;
}

} // namespace cli
