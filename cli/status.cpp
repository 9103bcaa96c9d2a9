// SPDX-License-Identifier: Apache-2.0
// status and --version: what the module says of itself, and which program
// and library these are.
#include "cli.h"

#include <climits>
#include <cstdlib>
#include <string>

#ifndef AESMODULE_VERSION
#error "AESMODULE_VERSION must name the program's version"
#endif

namespace cli {

int run_status(const command_line &cl)
{
    loaded_library lib;
    const long locked_before = locked_kilobytes();
    if (const int rc = load(cl, lib); rc != exit_ok)
        return rc;
    warn_if_key_page_unlocked(locked_before);
    const int32_t status = lib.api.getstatus();
    print("status %d: %s", status, status_meaning(status));
    if (status == -1)
        report_refusal(lib);
    return (status == 0 || status == 1) ? exit_ok : exit_not_usable;
}

int run_version(const command_line &cl)
{
    print("aesmodule-cli %s", AESMODULE_VERSION);
    // The library's version only of the one named: --version works
    // without a library, and loads nothing it was not asked to.
    if (cl.library == nullptr)
        return exit_ok;
    loaded_library lib;
    if (const int rc = load(cl, lib); rc != exit_ok)
        return rc;
    char real[PATH_MAX];
    std::string file = realpath(lib.path.c_str(), real) != nullptr ? real : lib.path;
    std::string version = "unknown (none in the file name)";
    const std::string base = file.substr(file.find_last_of('/') + 1);
    const std::string stem = "libaesmodule.so.";
    if (base.compare(0, stem.size(), stem) == 0 && base.size() > stem.size())
        version = base.substr(stem.size());
    const int32_t status = lib.api.getstatus();
    print("library %s, version %s, status %d: %s", file.c_str(), version.c_str(), status,
          status_meaning(status));
    return exit_ok;
}

} // namespace cli
