// SPDX-License-Identifier: Apache-2.0
// aesmodule-cli: the host program for trying, scripting and validating the
// aesmodule library. It loads the library with dlopen, sends the module's
// start-up lines to standard error (or leaves them on standard output),
// and writes its results alone on standard output.
#include "cli.h"

#include <cstdio>
#include <string_view>

using namespace cli;

namespace {

int run(int argc, char **argv)
{
    // Unbuffered, so that the module's start-up lines and the program's own
    // reach their descriptors in the order they are printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    command_line cl;
    if (const int rc = parse_command_line(argc, argv, cl); rc != exit_ok)
        return rc;
    set_quiet(cl.quiet);
    if (cl.help || (cl.command != nullptr && std::string_view(cl.command) == "help")) {
        std::fputs(usage_text, stdout);
        return exit_ok;
    }
    if (cl.version)
        return run_version(cl);
    if (cl.command == nullptr) {
        complain("missing COMMAND (status, encrypt, decrypt, demo, selftest, cavp, acvp, verify; see --help)");
        return exit_usage;
    }
    struct command {
        const char *name;
        int (*run)(const command_line &);
        bool takes_arguments;
    };
    static const command commands[] = {
        {"status", run_status, false}, {"demo", run_demo, false},       {"selftest", run_selftest, false},
        {"encrypt", run_blocks, true}, {"decrypt", run_blocks, true},   {"cavp", run_cavp, true},
        {"acvp", run_acvp, true},      {"verify", run_verify, true},
    };
    for (const command &c : commands) {
        if (std::string_view(cl.command) != c.name)
            continue;
        if (!c.takes_arguments && !cl.arguments.empty()) {
            complain("%s takes no arguments; unexpected '%s'", c.name, cl.arguments[0]);
            return exit_usage;
        }
        if (const int rc = check_options_apply(cl); rc != exit_ok)
            return rc;
        return c.run(cl);
    }
    complain("unknown command '%s' (status, encrypt, decrypt, demo, selftest, cavp, acvp, verify; see --help)",
             cl.command);
    return exit_usage;
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever a command did not catch (the commands that read files say
    // which file) ends the program with a message, never with an abort.
    try {
        return run(argc, argv);
    } catch (...) {
        return report_exception(nullptr);
    }
}
