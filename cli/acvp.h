// SPDX-License-Identifier: Apache-2.0
// The acvp command's own declarations: NIST ACVP vector sets for
// ACVP-AES-ECB revision 1.0 as JSON, for cli/acvp*.cpp. The rest of the
// program uses cli/cli.h.
#ifndef AESMODULE_CLI_ACVP_H
#define AESMODULE_CLI_ACVP_H

#include "cli.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

using acvp_json = nlohmann::ordered_json;

// A fault of a prompt or of expected results: what says where (the file,
// and the group and case by tgId and tcId), and the program exits with
// exit_usage.
struct acvp_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "tgId 3, tcId 17: " (either part left out when it is not known).
std::string acvp_where(const acvp_json *group, const acvp_json *test);

// The member name of object, checked to be there and of the JSON type
// wanted; otherwise throws acvp_error naming where.
const acvp_json &acvp_member(const acvp_json &object, const char *name, acvp_json::value_t type,
                             const std::string &where);

// The vector set of a document: the object itself (bare, as NIST's sample
// files are), or the second element of [{"acvVersion": ...}, {vector set}].
// Checks the algorithm and the revision. Throws acvp_error.
const acvp_json &acvp_vector_set(const acvp_json &document);

// Compares response (a submission's vector set, as the acvp command makes
// it) with expected (a vector set of expected results): gives in lines a
// line per group with its counts, the first mismatch by tgId and tcId, and
// a total. exit_ok if everything matched, exit_refused otherwise. Throws
// acvp_error for malformed expected results.
int acvp_compare(const acvp_json &response, const acvp_json &expected, std::vector<std::string> &lines);

} // namespace cli

#endif
