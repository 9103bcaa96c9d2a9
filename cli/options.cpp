// SPDX-License-Identifier: Apache-2.0
// aesmodule-cli's conventions: its messages, the wipe of secrets, the usage
// text and the command line (options in any position, -- ends them).
#include "cli.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace cli {

// One write of the whole line. Messages fit the buffer on the stack, so
// that one can still be given when memory has run out; a longer one is
// made on the heap.
static void print_prefixed(FILE *stream, const char *prefix, const char *format, va_list args)
{
    // Progress is drawn on standard error, so an unfinished line there is ended first; otherwise
    // the message would be appended to it. Output to standard output leaves it alone.
    if (stream == stderr)
        end_progress_line();
    char buffer[2048];
    const size_t start = std::strlen(prefix);
    std::memcpy(buffer, prefix, start);
    va_list copy;
    // Formatting uses up a va_list. The first attempt works on a copy, so that args is still
    // unread if the long branch has to format again.
    va_copy(copy, args);
    // vsnprintf returns the length the full text needs, even when it had to cut it short. That
    // length decides between stack and heap below; a negative result, an encoding error, counts as
    // an empty message.
    const int n = std::vsnprintf(buffer + start, sizeof buffer - start, format, copy);
    va_end(copy);
    const size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    // The newline takes the place of the terminating NUL, and fwrite is given the length, so no
    // NUL is needed. With the 22 characters of "aesmodule-cli: error: ", a message of up to 2024
    // characters stays on the stack.
    if (start + len + 1 < sizeof buffer) {
        buffer[start + len] = '\n';
        std::fwrite(buffer, 1, start + len + 1, stream);
    } else {
        // The one extra byte first receives the NUL of vsnprintf, then the newline.
        std::string line(start + len + 1, '\0');
        std::memcpy(line.data(), prefix, start);
        std::vsnprintf(line.data() + start, len + 1, format, args);
        line[start + len] = '\n';
        std::fwrite(line.data(), 1, line.size(), stream);
    }
    std::fflush(stream);
}

namespace {
// Silences note, and through quiet() the module's start-up lines. complain, warn and print do not
// look at it.
bool quiet_flag = false;
// True while the last thing on standard error is a progress line without its newline.
bool progress_line_open = false;
} // namespace

// Only records the state and prints nothing. Code that draws a progress line must set this, or the
// next message will run on from it.
void set_progress_line_open(bool open)
{
    progress_line_open = open;
}

// Clearing the flag makes a second call harmless: the newline is written once for each open line.
void end_progress_line()
{
    if (progress_line_open)
        std::fputc('\n', stderr);
    progress_line_open = false;
}

// Called by run once the command line is parsed and before a command starts, so the setting holds
// for the whole of the command.
void set_quiet(bool quiet)
{
    quiet_flag = quiet;
}

// open_library asks this to decide whether to pass the start-up lines on; it collects them either
// way, so a refusal can still be explained under --quiet.
bool quiet()
{
    return quiet_flag;
}

// For information that may be dropped: under --quiet it returns before formatting anything.
void note(const char *format, ...)
{
    if (quiet_flag)
        return;
    va_list args;
    va_start(args, format);
    print_prefixed(stderr, "aesmodule-cli: ", format, args);
    va_end(args);
}

// Reports an error, even under --quiet. It neither exits nor chooses an exit code; the caller
// returns that itself.
void complain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_prefixed(stderr, "aesmodule-cli: error: ", format, args);
    va_end(args);
}

// Like complain, not silenced by --quiet, but meant for conditions under which the work goes on.
void warn(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_prefixed(stderr, "aesmodule-cli: warning: ", format, args);
    va_end(args);
}

// A line of results: standard output, no prefix, newline added. The format must not end in a
// newline of its own.
void print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_prefixed(stdout, "", format, args);
    va_end(args);
}

// explicit_bzero is used because a compiler may drop a plain memset of a buffer that is not read
// again, as with the key buffers that read_key and the destructor of secret_key clear just before
// they go away.
void wipe(void *bytes, size_t len)
{
    explicit_bzero(bytes, len);
}

// Must be called from inside a catch block, as main does: it rethrows the exception being handled
// to learn its type, and with none in flight the bare throw would end the program through
// std::terminate. A non-null file is named in front of the message.
int report_exception(const char *file)
{
    const char *what = "an unknown exception";
    try {
        throw;
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so it has to be caught first to get this wording.
        what = "out of memory";
    } catch (const std::exception &e) {
        // The pointer belongs to the exception object, which outlives this inner handler because
        // the caller's catch block still holds it. It can therefore be used below without a copy.
        what = e.what();
    } catch (...) {
    }
    if (file != nullptr)
        complain("%s: %s", file, what);
    else
        complain("%s", what);
    return exit_usage;
}

// Plain text and not a format: run writes it with fputs, so it carries its own final newline. It
// is kept by hand, so a change to option_defs or to the rules of check_options_apply has to be
// repeated here.
const char usage_text[] =
    "usage: aesmodule-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  status                   the module's status and what it means\n"
    "  encrypt [KEYHEX] [BLOCKHEX]\n"
    "                           encrypt 16-byte blocks (BLOCKHEX, or --in)\n"
    "  decrypt [KEYHEX] [BLOCKHEX]\n"
    "                           decrypt 16-byte blocks\n"
    "  demo                     the FIPS-197 Appendix C examples, checked\n"
    "  selftest                 the board check: published vectors through the\n"
    "                           four functions, and what the module must refuse\n"
    "  cavp FILE.rsp...         run NIST CAVP AES ECB response files (KAT, MMT, MCT)\n"
    "  cavp --request FILE.req [--out FILE.rsp]\n"
    "                           answer a CAVP request file\n"
    "  acvp PROMPT.json [--out RESPONSE.json] [--expected EXPECTED.json]\n"
    "                           answer an ACVP-AES-ECB 1.0 vector set (AFT, MCT),\n"
    "                           bare or as [{\"acvVersion\": ...}, {vector set}],\n"
    "                           as a submission; --expected compares the answers\n"
    "                           (counts per tgId, the first mismatch by tgId and\n"
    "                           tcId) and writes them only with --out\n"
    "  verify [LIBRARY]         check the library's signatures without loading it:\n"
    "                           for the file and its links libaesmodule.so.1 and\n"
    "                           libaesmodule.so, the digest in NAME.sha512 against\n"
    "                           the file's SHA-512, with the command that mends it\n"
    "\n"
    "Options (in any position; -- ends them):\n"
    "  --lib PATH               load (verify: check) this library file\n"
    "  --key-file FILE          read the key from FILE: hex, or 16, 24 or 32 raw bytes\n"
    "                           (a file of text is always hex: raw bytes that all\n"
    "                           print need --key-format raw)\n"
    "  --key-stdin              read the key from standard input, as for --key-file\n"
    "  --key-format hex|raw     read the key file or standard input as hex only,\n"
    "                           or as raw bytes only\n"
    "  --in FILE|-              read the blocks from FILE or standard input\n"
    "  --out FILE|-             write the blocks (cavp, acvp: the answers) to FILE or\n"
    "                           standard output (the default); a file is replaced\n"
    "                           only by a complete result, never by the input;\n"
    "                           -, /dev/stdout, /dev/stderr, /dev/fd/N: the\n"
    "                           descriptor itself\n"
    "  --expected FILE          acvp: the expected results to compare with\n"
    "  --binary                 --in and --out are raw bytes instead of hex\n"
    "                           (BLOCKHEX is always hex)\n"
    "  --startup-to-stdout      leave the module's start-up lines on standard output\n"
    "  -q, --quiet              no start-up lines, no \"loaded\" line, no progress\n"
    "                           (errors, refusals' reasons and warnings remain)\n"
    "  -h, --help               this text\n"
    "  --version                the program's version, without loading the library;\n"
    "                           with --lib PATH, that library's too\n"
    "\n"
    "Keys are 128, 192 or 256 bits: 32, 48 or 64 hex digits. A KEYHEX on the\n"
    "command line is visible to other users of the machine (ps, /proc) and stays\n"
    "in the shell's history: use it for tests and demos, and --key-file or\n"
    "--key-stdin for real keys.\n"
    "\n"
    "encrypt and decrypt are raw AES in ECB mode, one 16-byte block at a time:\n"
    "no padding, no chaining, no authentication. Equal blocks give equal output.\n"
    "They are meant for testing and validation, not for protecting data. The\n"
    "input must be whole blocks; hex input may contain white space, hex output\n"
    "is one line.\n"
    "\n"
    "The module prints its start-up lines while it loads; they go to standard\n"
    "error, so that standard output holds the results alone. encrypt and\n"
    "decrypt show their progress on large input when standard error is a\n"
    "terminal.\n"
    "\n"
    "Exit codes: 0 success; 1 bad arguments or input, or a file that cannot be\n"
    "read or written; 2 the library cannot be loaded; 3 the module is not\n"
    "operational (a self-test failed); 4 an operation was refused, or a check\n"
    "(demo, selftest, cavp, acvp, verify) failed.\n";

namespace {

// One long option. parse_command_line uses the entry to recognise the name and to decide whether a
// value must follow.
struct option_def {
    const char *name;
    bool takes_value;
};

// Each name needs a branch in set_option as well: a slot if it takes a value, a flag if not.
// Without one, set_option would have nowhere to store the option. The short forms -h and -q are
// handled directly in the parser.
const option_def option_defs[] = {
    {"--lib", true},       {"--key-file", true},   {"--key-format", true},
    {"--in", true},        {"--out", true},        {"--request", true},
    {"--expected", true},
    {"--key-stdin", false}, {"--binary", false},   {"--startup-to-stdout", false},
    {"--quiet", false},    {"--help", false},      {"--version", false},
};

// Records one option; false (after saying why) if it was given twice.
bool set_option(command_line &cl, std::string_view name, const char *value)
{
    // Exactly one of the two is set by the chain below: slot for an option with a value, flag for
    // a switch.
    const char **slot = nullptr;
    bool *flag = nullptr;
    if (name == "--lib") slot = &cl.library;
    else if (name == "--key-file") slot = &cl.key_file;
    else if (name == "--key-format") slot = &cl.key_format;
    else if (name == "--in") slot = &cl.in;
    else if (name == "--out") slot = &cl.out;
    else if (name == "--request") slot = &cl.request;
    else if (name == "--expected") slot = &cl.expected;
    else if (name == "--key-stdin") flag = &cl.key_stdin;
    else if (name == "--binary") flag = &cl.binary;
    else if (name == "--startup-to-stdout") flag = &cl.startup_to_stdout;
    else if (name == "--quiet") flag = &cl.quiet;
    else if (name == "--help") flag = &cl.help;
    else if (name == "--version") flag = &cl.version;
    // A stored value doubles as the mark that the option was given, so this relies on the fields
    // of cl starting out null or false.
    if ((slot != nullptr && *slot != nullptr) || (flag != nullptr && *flag)) {
        // name may be only the front part of an argument, such as "--lib" in "--lib=x", and has no
        // NUL at its end; hence the explicit length.
        complain("option %.*s given more than once", static_cast<int>(name.size()), name.data());
        return false;
    }
    if (slot != nullptr)
        *slot = value;
    else
        *flag = true;
    return true;
}

} // namespace

// Sorts argv into options, the command (the first plain word) and its arguments, stopping with a
// message at the first error. Pointers into argv are stored, not copies. Whether the command
// exists and the options suit it is left to run and check_options_apply, which come later, so
// --help works beside options that would not apply.
int parse_command_line(int argc, char **argv, command_line &cl)
{
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        const std::string_view text(arg);
        if (!options_ended && text == "--") {
            // Only the first "--" is swallowed; a later one is an ordinary word.
            options_ended = true;
            continue;
        }
        if (!options_ended && text == "-h") {
            // Set directly, so a repeated -h is accepted, whereas -h followed by --help is refused
            // as a duplicate by set_option.
            cl.help = true;
            continue;
        }
        if (!options_ended && text == "-q") {
            // Sharing the path of the long form makes "-q --quiet" a duplicate.
            if (!set_option(cl, "--quiet", nullptr))
                return exit_usage;
            continue;
        }
        // A lone "-" and an empty argument are plain words, not options. After "--" everything is,
        // even a word that starts with a dash.
        if (options_ended || text.size() < 2 || text[0] != '-') {
            if (cl.command == nullptr)
                cl.command = arg;
            else
                cl.arguments.push_back(arg);
            continue;
        }
        // Splits at the first equals sign: "--out=a=b" gives the name "--out" and the value "a=b".
        // With no sign, eq is npos and substr returns the whole text.
        const size_t eq = text.find('=');
        const std::string_view name = text.substr(0, eq);
        const option_def *def = nullptr;
        // Names must match in full; abbreviations are not recognised.
        for (const option_def &d : option_defs)
            if (name == d.name)
                def = &d;
        if (def == nullptr) {
            complain("unknown option '%.*s' (see aesmodule-cli --help)", static_cast<int>(name.size()),
                     name.data());
            return exit_usage;
        }
        const char *value = nullptr;
        if (def->takes_value) {
            if (eq != std::string_view::npos) {
                value = arg + eq + 1;
            } else if (i + 1 < argc) {
                // The next word is taken whatever it looks like, which lets "--in -" work; it also
                // means that "--key-file --quiet" names a file called "--quiet".
                value = argv[++i];
            } else {
                complain("option %s needs a value", def->name);
                return exit_usage;
            }
            // Catches both "--out=" and a separate empty argument, so later code can rely on a
            // given value having at least one character.
            if (*value == '\0') {
                complain("option %s needs a value, got an empty one", def->name);
                return exit_usage;
            }
        } else if (eq != std::string_view::npos) {
            // Even an empty value is refused here: "--quiet=" is an error.
            complain("option %s takes no value", def->name);
            return exit_usage;
        }
        if (!set_option(cl, name, value))
            return exit_usage;
    }
    return exit_ok;
}

// Which options each command accepts (beyond --lib, --help and --version,
// which every command accepts; --startup-to-stdout goes with every command
// that loads the library).
int check_options_apply(const command_line &cl)
{
    // cl.command must not be null. run guarantees this by calling here only after it has matched
    // the command in its table.
    const std::string_view command(cl.command);
    const bool blocks = command == "encrypt" || command == "decrypt";
    const bool cavp = command == "cavp";
    const bool acvp = command == "acvp";
    const bool loads = command != "verify";
    // An option is refused when given is true and applies is false; the other combinations pass.
    struct rule {
        const char *name;
        bool given;
        bool applies;
    };
    // The table is built on each call because its columns depend on cl: cavp, for one, accepts
    // --out only together with --request. --quiet has no rule and so goes with every command.
    const rule rules[] = {
        {"--key-file", cl.key_file != nullptr, blocks},
        {"--key-stdin", cl.key_stdin, blocks},
        {"--key-format", cl.key_format != nullptr, blocks},
        {"--in", cl.in != nullptr, blocks},
        {"--binary", cl.binary, blocks},
        {"--out", cl.out != nullptr, blocks || acvp || (cavp && cl.request != nullptr)},
        {"--expected", cl.expected != nullptr, acvp},
        {"--request", cl.request != nullptr, cavp},
        {"--startup-to-stdout", cl.startup_to_stdout, loads},
    };
    // With several misplaced options, the first in table order is reported, not the first on the
    // command line.
    for (const rule &r : rules) {
        if (r.given && !r.applies) {
            complain("option %s does not apply to '%s'%s", r.name, cl.command,
                     cavp && std::string_view(r.name) == "--out" ? " without --request" : "");
            return exit_usage;
        }
    }
    // From here on the key options are known to belong to encrypt or decrypt, since the table has
    // refused them elsewhere; what remains is how they combine.
    if (cl.key_file != nullptr && cl.key_stdin) {
        complain("give the key one way: --key-file or --key-stdin, not both");
        return exit_usage;
    }
    if (cl.key_format != nullptr) {
        const std::string_view format(cl.key_format);
        if (format != "hex" && format != "raw") {
            complain("option --key-format: '%s' is neither hex nor raw", cl.key_format);
            return exit_usage;
        }
        // The format describes the contents of a file or of standard input, so without either
        // source it would have no effect; it is refused rather than ignored.
        if (cl.key_file == nullptr && !cl.key_stdin) {
            complain("option --key-format needs --key-file or --key-stdin (KEYHEX is always hex)");
            return exit_usage;
        }
    }
    // read_key reads its descriptor to the end, so a key taken from standard input would leave no
    // blocks there to read.
    if (cl.key_stdin && cl.in != nullptr && std::string_view(cl.in) == "-") {
        complain("--key-stdin and --in - cannot both read standard input");
        return exit_usage;
    }
    return exit_ok;
}

} // namespace cli
