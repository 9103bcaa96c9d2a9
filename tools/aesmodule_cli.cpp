// SPDX-License-Identifier: Apache-2.0
// aesmodule-cli: the host program for trying, scripting and validating the
// aesmodule library. It loads the library with dlopen, sends the module's
// start-up lines to standard error (or leaves them on standard output),
// and writes its results alone on standard output.
#include "cli.h"
#include "hex.h"
#include "selftest_vectors.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifndef AESMODULE_VERSION
#error "AESMODULE_VERSION must name the program's version"
#endif
#ifndef AESMODULE_BIN_TO_LIB
#error "AESMODULE_BIN_TO_LIB must give the installed library directory relative to the program's"
#endif

namespace cli {

// Runs AES block operations from the command line against a separately loaded shared library. main
// parses the arguments into one command_line, checks the options against the chosen command and
// calls that command's run function. That function loads the library, binds its four functions
// into a module_api and, except for status and version, goes on only if the module reports itself
// operational. Block data then flows from block_reader through the module, in place, to
// block_writer, while messages go to standard error. Failures travel upward as exit codes, and the
// destructors wipe buffers, close files and unload the library on early returns.
static void print_prefixed(FILE *stream, const char *prefix, const char *format, va_list args)
{
    std::string line = prefix;
    va_list copy;
    // The measuring pass uses up the argument list it is given, so it runs on a copy and leaves
    // args intact for the pass that writes the text.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        const size_t start = line.size();
        // The extra byte holds the terminating NUL that vsnprintf writes, and the second resize
        // drops it again. With the 15-character prefix of note and a 5-character message the line
        // grows to 21 and is then cut to 20.
        line.resize(start + static_cast<size_t>(n) + 1);
        std::vsnprintf(line.data() + start, static_cast<size_t>(n) + 1, format, args);
        line.resize(start + static_cast<size_t>(n));
    }
    line.push_back('\n');
    // Prefix, message and newline go out in one write, so the pieces of a line are not separate
    // calls between which other output could land.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void note(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_prefixed(stderr, "aesmodule-cli: ", format, args);
    va_end(args);
}

void complain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_prefixed(stderr, "aesmodule-cli: error: ", format, args);
    va_end(args);
}

void print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_prefixed(stdout, "", format, args);
    va_end(args);
}

// explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
// again, which is the usual case for a key about to go out of scope.
void wipe(void *bytes, size_t len)
{
    explicit_bzero(bytes, len);
}

// Returns string literals, so the result needs no freeing and stays valid for the whole run. A
// value outside -2 to 1 still gets a printable text.
const char *status_meaning(int32_t status)
{
    switch (status) {
    case -2: return "self-tests have not run";
    case -1: return "a self-test failed; the module refuses all work";
    case 0: return "operational, no key loaded";
    case 1: return "operational, a key is loaded";
    default: return "unknown status";
    }
}

// Only 0 and 1 let a command go on, so a status not listed in status_meaning counts as unusable
// too. The caller passes the result straight on as its exit code.
int require_operational(const module_api &api)
{
    const int32_t status = api.getstatus();
    if (status == 0 || status == 1)
        return exit_ok;
    complain("module status %d: %s", status, status_meaning(status));
    return exit_not_usable;
}

} // namespace cli

namespace {

using namespace cli;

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
    "\n"
    "Options (in any position; -- ends them):\n"
    "  --lib PATH               load this library file\n"
    "  --key-file FILE          read the key from FILE: hex, or 16, 24 or 32 raw bytes\n"
    "  --key-stdin              read the key from standard input, as for --key-file\n"
    "  --in FILE|-              read the blocks from FILE or standard input\n"
    "  --out FILE|-             write the blocks (cavp: the answers) to FILE or\n"
    "                           standard output (the default)\n"
    "  --binary                 --in and --out are raw bytes instead of hex\n"
    "                           (BLOCKHEX is always hex)\n"
    "  --startup-to-stdout      leave the module's start-up lines on standard output\n"
    "  -h, --help               this text\n"
    "  --version                the program's and the library's version\n"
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
    "error, so that standard output holds the results alone.\n"
    "\n"
    "Exit codes: 0 success; 1 bad arguments or input, or a file that cannot be\n"
    "read or written; 2 the library cannot be loaded; 3 the module is not\n"
    "operational (a self-test failed); 4 an operation was refused, or a check\n"
    "(demo, selftest, cavp) failed.\n";

// The command line, with options taken out wherever they stood.
struct command_line {
    // For the pointer fields null means "not given". set_option relies on that to notice a
    // repeated option, and the commands rely on it to choose their defaults.
    const char *command = nullptr;
    std::vector<char *> arguments;  // after the command; point into argv
    const char *library = nullptr;
    const char *key_file = nullptr;
    const char *in = nullptr;
    const char *out = nullptr;
    const char *request = nullptr;
    // A flag that is already true marks the option as seen, so these must start out false.
    bool key_stdin = false;
    bool binary = false;
    bool startup_to_stdout = false;
    bool help = false;
    bool version = false;
};

// One row of the table that the parser searches. takes_value decides whether the parser looks for
// a value after "=" or in the next argument, or rejects one.
struct option_spec {
    const char *name;
    bool takes_value;
};

// The parser accepts a long option only if it stands here, and set_option must have a branch for
// the same name. The short form -h is handled in the parser itself.
const option_spec option_specs[] = {
    {"--lib", true},     {"--key-file", true},   {"--in", true},
    {"--out", true},     {"--request", true},    {"--key-stdin", false},
    {"--binary", false}, {"--startup-to-stdout", false},
    {"--help", false},   {"--version", false},
};

// Records one option; false (after saying why) if it was given twice.
bool set_option(command_line &cl, std::string_view name, const char *value)
{
    // One of these two is set, according to the kind of option. The name must come from
    // option_specs: with a name that has no branch here both would stay null, and the assignment
    // at the end would write through a null pointer.
    const char **slot = nullptr;
    bool *flag = nullptr;
    if (name == "--lib") slot = &cl.library;
    else if (name == "--key-file") slot = &cl.key_file;
    else if (name == "--in") slot = &cl.in;
    else if (name == "--out") slot = &cl.out;
    else if (name == "--request") slot = &cl.request;
    else if (name == "--key-stdin") flag = &cl.key_stdin;
    else if (name == "--binary") flag = &cl.binary;
    else if (name == "--startup-to-stdout") flag = &cl.startup_to_stdout;
    else if (name == "--help") flag = &cl.help;
    else if (name == "--version") flag = &cl.version;
    if ((slot != nullptr && *slot != nullptr) || (flag != nullptr && *flag)) {
        complain("option %.*s given more than once", static_cast<int>(name.size()), name.data());
        return false;
    }
    if (slot != nullptr)
        *slot = value;
    else
        *flag = true;
    return true;
}

// Walks argv once. Words that are not options become first the command and then its arguments, so
// options may stand before, between or after them. The stored pointers refer into argv, which lets
// run_blocks later overwrite a key there.
int parse_command_line(int argc, char **argv, command_line &cl)
{
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        const std::string_view text(arg);
        // Only the first "--" is dropped. After it each word is taken as a command or argument,
        // even one that starts with a dash, including a second "--".
        if (!options_ended && text == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && text == "-h") {
            cl.help = true;
            continue;
        }
        // A lone "-" is too short to be an option and counts as an ordinary word.
        if (options_ended || text.size() < 2 || text[0] != '-') {
            if (cl.command == nullptr)
                cl.command = arg;
            else
                cl.arguments.push_back(arg);
            continue;
        }
        // Without "=" the result is npos, and substr(0, npos) yields the whole word as the name.
        // For "--in=a=b" eq is 4, the name is "--in" and the value starts at arg + 5, giving
        // "a=b": only the first "=" separates.
        const size_t eq = text.find('=');
        const std::string_view name = text.substr(0, eq);
        const option_spec *spec = nullptr;
        for (const option_spec &s : option_specs)
            if (name == s.name)
                spec = &s;
        if (spec == nullptr) {
            complain("unknown option '%.*s' (see aesmodule-cli --help)", static_cast<int>(name.size()),
                     name.data());
            return exit_usage;
        }
        const char *value = nullptr;
        if (spec->takes_value) {
            if (eq != std::string_view::npos) {
                value = arg + eq + 1;
            } else if (i + 1 < argc) {
                // The following word is taken whatever it looks like, which is what makes "--in -"
                // work. Advancing i keeps the loop from reading it again as a word of its own.
                value = argv[++i];
            } else {
                complain("option %s needs a value", spec->name);
                return exit_usage;
            }
            // Covers both "--in=" and an empty separate argument, so later code may assume that an
            // option with a value has at least one character.
            if (*value == '\0') {
                complain("option %s needs a value, got an empty one", spec->name);
                return exit_usage;
            }
        } else if (eq != std::string_view::npos) {
            complain("option %s takes no value", spec->name);
            return exit_usage;
        }
        if (!set_option(cl, name, value))
            return exit_usage;
    }
    return exit_ok;
}

// Which options each command accepts (beyond --lib, --startup-to-stdout,
// --help, --version, which every command accepts).
int check_options_apply(const command_line &cl)
{
    // cl.command must not be null here. main calls this only after the command has matched an
    // entry in its table.
    const std::string_view command(cl.command);
    const bool blocks = command == "encrypt" || command == "decrypt";
    const bool cavp = command == "cavp";
    // Pairs whether an option was given with whether this command uses it. An option that is given
    // but not used is an error, so it is not silently ignored.
    struct rule {
        const char *name;
        bool given;
        bool applies;
    };
    // The --out row depends on another option: for cavp it applies only with --request, since
    // checking response files produces no answer file.
    const rule rules[] = {
        {"--key-file", cl.key_file != nullptr, blocks},
        {"--key-stdin", cl.key_stdin, blocks},
        {"--in", cl.in != nullptr, blocks},
        {"--binary", cl.binary, blocks},
        {"--out", cl.out != nullptr, blocks || (cavp && cl.request != nullptr)},
        {"--request", cl.request != nullptr, cavp},
    };
    for (const rule &r : rules) {
        if (r.given && !r.applies) {
            complain("option %s does not apply to '%s'%s", r.name, cl.command,
                     cavp && std::string_view(r.name) == "--out" ? " without --request" : "");
            return exit_usage;
        }
    }
    if (cl.key_file != nullptr && cl.key_stdin) {
        complain("give the key one way: --key-file or --key-stdin, not both");
        return exit_usage;
    }
    // Both would read descriptor 0. The key reader runs to end of input, so nothing would be left
    // for the blocks.
    if (cl.key_stdin && cl.in != nullptr && std::string_view(cl.in) == "-") {
        complain("--key-stdin and --in - cannot both read standard input");
        return exit_usage;
    }
    return exit_ok;
}

// --- Finding and loading the library ---------------------------------------

std::string program_directory()
{
    // Returns the directory of the running executable, or an empty string if it cannot be found.
    // "/opt/bin/aesmodule-cli" gives "/opt/bin".
    char self[PATH_MAX];
    // readlink does not add a terminating NUL, so one byte of the array is held back for the one
    // stored below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.find_last_of('/'));
    return dir;
}

// Tests for presence only, not for readability. A file that is there but cannot be loaded is
// therefore chosen, and the failure comes from dlopen with its own reason.
bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Where the library is looked for, in order: beside the program (the build
// tree, or a board where both were copied into one directory), then the
// library directory of the program's own installation, each first by the
// SONAME and then by the development name; failing those, the loader's own
// search for the SONAME (LD_LIBRARY_PATH, ld.so.cache, the system
// directories).
struct library_choice {
    std::string path;         // what dlopen is given
    std::string searched;     // the places looked at, for a failure message
};

library_choice choose_library()
{
    // The order matters: the first name found wins within a directory, and both names are tried in
    // one directory before the next is looked at.
    static const char *const names[] = {"libaesmodule.so.1", "libaesmodule.so"};
    library_choice choice;
    const std::string dir = program_directory();
    if (!dir.empty()) {
        std::vector<std::string> dirs{dir};
        // The installed directory is given relative to the program's, so it is resolved to a plain
        // path before use. realpath fails if the directory does not exist, and it is then left
        // out. The comparison keeps the program's own directory from being searched twice.
        const std::string installed = dir + "/" + AESMODULE_BIN_TO_LIB;
        char real[PATH_MAX];
        if (realpath(installed.c_str(), real) != nullptr && dir != real)
            dirs.emplace_back(real);
        for (const std::string &d : dirs) {
            for (const char *name : names) {
                const std::string path = d + "/" + name;
                if (exists(path)) {
                    // Returning here leaves searched incomplete, which does no harm: load prints
                    // it only when the chosen path has no slash, and this one has.
                    choice.path = path;
                    return choice;
                }
                choice.searched += path + ", ";
            }
        }
    }
    // A name without a slash makes dlopen use the loader's search. It is also how load recognises
    // that no file was found in the listed directories.
    choice.path = names[0];
    choice.searched += "the loader's search path";
    return choice;
}

// dlopen with the module's start-up lines on standard error: standard
// output is moved aside for the call, onto standard error, and put back
// afterwards. Standard output is unbuffered (set first thing in main), so
// every line reaches its descriptor in the order printed, also when the
// module writes to standard error in between.
void *open_library(const char *path, bool startup_to_stdout)
{
    // Text still held for standard output belongs to the old destination, so it has to leave
    // before the descriptor is redirected.
    std::fflush(stdout);
    int saved = -1;
    if (!startup_to_stdout) {
        // The redirection works on the descriptor, not on the stdio stream, so it also catches
        // code in the library that writes to descriptor 1 directly. saved stays at -1 when nothing
        // was redirected, including when dup or dup2 fails; the library is then loaded with
        // standard output as it is.
        saved = dup(STDOUT_FILENO);
        if (saved >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            close(saved);
            saved = -1;
        }
    }
    // RTLD_NOW resolves the library's symbols during this call, so an unresolved function makes
    // loading fail here and not in the middle of an operation. RTLD_LOCAL keeps its symbols out of
    // the lookup for libraries loaded later.
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // Anything the library printed through stdio must go out before the descriptor is put back, or
    // it would end up among the results.
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    return handle;
}

// Looks up one exported function and stores it with the pointer type of the field passed in. The
// type is not checked against the library, so the declaration in module_api has to match the
// exported function.
template <typename F> bool bind(void *handle, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (fn == nullptr)
        complain("the library has no function %s", name);
    return fn != nullptr;
}

// The file the loader actually opened for handle.
std::string loaded_path(void *handle, const std::string &fallback)
{
    // The link map holds the path the loader settled on, which matters when dlopen was given a
    // bare name. The fallback is that given name, used when the loader reports no path.
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0')
        return map->l_name;
    return fallback;
}

// Owns the handle, and the function pointers in api are good only as long as it lives. Commands
// keep it as a local variable for their whole run, so that the library is unloaded after its last
// use.
struct loaded_library {
    void *handle = nullptr;
    std::string path;
    module_api api;

    loaded_library() = default;
    // A copy would close the same handle a second time, so copying is ruled out.
    loaded_library(const loaded_library &) = delete;
    loaded_library &operator=(const loaded_library &) = delete;
    ~loaded_library()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
};

// Fills lib and returns an exit code, without judging the module's status. run_status and
// run_version call this directly so that they can still report on a module that has failed its
// tests.
int load(const command_line &cl, loaded_library &lib)
{
    library_choice choice;
    if (cl.library != nullptr)
        choice.path = cl.library;
    else
        choice = choose_library();
    lib.handle = open_library(choice.path.c_str(), cl.startup_to_stdout);
    if (lib.handle == nullptr) {
        // dlerror returns the pending message and clears it, so it is called once and the result
        // kept for whichever message follows.
        const char *why = dlerror();
        if (cl.library == nullptr && choice.path.find('/') == std::string::npos)
            complain("cannot find the library (looked at %s): %s", choice.searched.c_str(),
                     why != nullptr ? why : "unknown error");
        else
            complain("cannot load %s: %s", choice.path.c_str(), why != nullptr ? why : "unknown error");
        return exit_no_library;
    }
    // Stops at the first missing function. The handle is already stored in lib, so the destructor
    // in the caller closes it on this path.
    if (!bind(lib.handle, "fips_setkey", lib.api.setkey) ||
        !bind(lib.handle, "fips_encrypt", lib.api.encrypt) ||
        !bind(lib.handle, "fips_decrypt", lib.api.decrypt) ||
        !bind(lib.handle, "fips_getstatus", lib.api.getstatus))
        return exit_no_library;
    lib.path = loaded_path(lib.handle, choice.path);
    note("loaded %s", lib.path.c_str());
    return exit_ok;
}

// Loads the library and requires its start-up to have passed.
int load_operational(const command_line &cl, loaded_library &lib)
{
    if (const int rc = load(cl, lib); rc != exit_ok)
        return rc;
    return require_operational(lib.api);
}

// --- Keys -------------------------------------------------------------------

// A key held by the program: wiped when it goes out of scope.
struct secret_key {
    // 32 bytes hold the largest key. The bytes past size stay zero for the shorter ones, and the
    // destructor wipes the whole array whatever size says.
    uint8_t bytes[32] = {};
    size_t size = 0;

    secret_key() = default;
    // No copies, so that the key does not spread to places that other code would have to wipe.
    secret_key(const secret_key &) = delete;
    secret_key &operator=(const secret_key &) = delete;
    ~secret_key() { wipe(bytes, sizeof bytes); }

    // The module takes key lengths in bits: 16, 24 and 32 bytes give 128, 192 and 256. size is not
    // touched when the bytes are wiped, so this still answers afterwards.
    int32_t bits() const { return static_cast<int32_t>(8 * size); }
};

bool is_key_size(size_t bytes)
{
    return bytes == 16 || bytes == 24 || bytes == 32;
}

// A key in hex text: what names the source in messages.
int decode_key_hex(std::string_view text, const char *what, secret_key &key)
{
    // hex_invalid_at gives the index of the first character that is not a hex digit, or the length
    // if there is none. Positions in messages count from 1, hence the added one. The text is not
    // echoed, since it may be a key.
    if (const size_t bad = hex_invalid_at(text); bad != text.size()) {
        complain("%s: not a hexadecimal digit at position %zu", what, bad + 1);
        return exit_usage;
    }
    // Halving rounds down, so the size test alone is not enough: 33 digits give 16, a valid size,
    // and only the parity test rejects them.
    if (!is_key_size(text.size() / 2) || text.size() % 2 != 0) {
        complain("%s: %zu hex digits; a key is 32, 48 or 64 (128, 192 or 256 bits)", what, text.size());
        return exit_usage;
    }
    // Nothing is stored until the length is known to fit, which keeps decode_hex within the 32
    // bytes of key.bytes.
    key.size = text.size() / 2;
    decode_hex(text, key.bytes);
    return exit_ok;
}

// The contents of a key file or of standard input: 16, 24 or 32 raw bytes,
// or hex text (white space around it allowed). A file of 32 bytes that are
// all hex digits is hex.
int decode_key_contents(const uint8_t *data, size_t len, const char *what, secret_key &key)
{
    const std::string_view all(reinterpret_cast<const char *>(data), len);
    const bool all_hex = hex_invalid_at(all) == len;
    // Exactly 32 hex digits are a 128-bit key in hex and not a raw 256-bit one. Lengths 16 and 24
    // are raw even when they look like hex, because 16 or 24 digits would not make a valid key.
    // With a newline the length is 33, so such a file goes on to the hex path.
    if ((len == 16 || len == 24 || len == 32) && !(len == 32 && all_hex)) {
        key.size = len;
        std::memcpy(key.bytes, data, len);
        return exit_ok;
    }
    const size_t first = all.find_first_not_of(" \t\r\n");
    const size_t last = all.find_last_not_of(" \t\r\n");
    // Input that is empty or only white space gives an empty text, since substr must not be called
    // with npos. It then passes the digit test and fails the length test as 0 digits.
    const std::string_view text =
        first == std::string_view::npos ? std::string_view() : all.substr(first, last - first + 1);
    // bad counts from the start of the trimmed text, so first is added to give the byte's place in
    // the file. Two leading spaces and a wrong third digit give 2 + 2 + 1 = 5.
    if (const size_t bad = hex_invalid_at(text); bad != text.size()) {
        complain("%s: %zu bytes, neither a raw key (16, 24 or 32 bytes) nor hex: "
                 "not a hexadecimal digit at byte %zu",
                 what, len, first + bad + 1);
        return exit_usage;
    }
    if (text.size() % 2 != 0 || !is_key_size(text.size() / 2)) {
        complain("%s: %zu hex digits; a key is 32, 48 or 64 hex digits or 16, 24 or 32 raw bytes",
                 what, text.size());
        return exit_usage;
    }
    key.size = text.size() / 2;
    decode_hex(text, key.bytes);
    return exit_ok;
}

// Reads descriptor fd to its end and decodes what came. It uses read and not stdio, so the only
// buffer of this program that holds the key's text is the one wiped below. The caller keeps
// ownership of fd.
int read_key(int fd, const char *what, secret_key &key)
{
    uint8_t buffer[1024];
    size_t len = 0;
    int rc = exit_ok;
    for (;;) {
        if (len == sizeof buffer) {
            complain("%s: too long for a key (more than %zu bytes)", what, sizeof buffer);
            rc = exit_usage;
            break;
        }
        // A pipe or terminal may deliver the key in pieces, so reading goes on until end of input.
        // A call interrupted by a signal is simply repeated.
        const ssize_t n = read(fd, buffer + len, sizeof buffer - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            complain("%s: cannot read: %s", what, std::strerror(errno));
            rc = exit_usage;
            break;
        }
        if (n == 0)
            break;
        len += static_cast<size_t>(n);
    }
    if (rc == exit_ok)
        rc = decode_key_contents(buffer, len, what, key);
    // The loop leaves by break and not by return, so that errors also pass through this wipe.
    wipe(buffer, sizeof buffer);  // the key as read
    return rc;
}

int read_key_file(const char *path, secret_key &key)
{
    // O_CLOEXEC keeps the open key file from being inherited by a program started through exec.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        complain("key file %s: cannot open: %s", path, std::strerror(errno));
        return exit_usage;
    }
    const std::string what = std::string("key file ") + path;
    const int rc = read_key(fd, what.c_str(), key);
    close(fd);
    return rc;
}

// --- Blocks -----------------------------------------------------------------

// Buffered output of whole blocks, in hex (one line) or raw.
class block_writer {
public:
    // Keeps the stream and the name as plain pointers, so both must outlive the writer. In
    // run_blocks they belong to a stream_file declared before it.
    block_writer(FILE *out, const char *name, bool binary) : out_(out), name_(name), binary_(binary) {}
    block_writer(const block_writer &) = delete;
    block_writer &operator=(const block_writer &) = delete;
    ~block_writer() { wipe(buffer_, sizeof buffer_); }

    bool put(const uint8_t block[16])
    {
        // The buffer size is a multiple of both widths: 65536 bytes hold 4096 raw blocks or 2048
        // in hex. A block is therefore never split across two flushes.
        const size_t room = binary_ ? 16 : 32;
        if (used_ + room > sizeof buffer_ && !flush())
            return false;
        if (binary_)
            std::memcpy(buffer_ + used_, block, 16);
        else
            write_hex(block, 16, reinterpret_cast<char *>(buffer_) + used_);
        used_ += room;
        any_ = true;
        return true;
    }

    // Writes everything held, ending a hex line; false after saying why.
    bool finish()
    {
        // any_ remembers that a block was put even after flushes have emptied the buffer. Without
        // it, empty input would produce a line with nothing on it.
        if (!binary_ && any_) {
            // Hex blocks can fill the buffer exactly, after 2048 of them, and the newline needs
            // one byte more.
            if (used_ == sizeof buffer_ && !flush())
                return false;
            buffer_[used_++] = '\n';
        }
        // The flush hands the data to stdio, and fflush pushes it on to the system, so that a full
        // disk, for example, is reported here. fail returns false, which makes it the value of the
        // whole expression.
        return flush() && (std::fflush(out_) == 0 || fail());
    }

private:
    bool flush()
    {
        // On failure used_ keeps its value, so the held bytes are not counted as written.
        if (used_ != 0 && std::fwrite(buffer_, 1, used_, out_) != used_)
            return fail();
        used_ = 0;
        return true;
    }
    bool fail()
    {
        complain("cannot write %s: %s", name_, std::strerror(errno));
        return false;
    }

    FILE *out_;
    const char *name_;
    bool binary_;
    bool any_ = false;
    size_t used_ = 0;
    uint8_t buffer_[65536];
};

// Reads whole blocks, hex (white space ignored) or raw. next() gives 1 and a
// block, 0 at a clean end, or -1 after saying what was wrong.
class block_reader {
public:
    block_reader(FILE *in, const char *name, bool binary) : in_(in), name_(name), binary_(binary) {}
    block_reader(const block_reader &) = delete;
    block_reader &operator=(const block_reader &) = delete;
    ~block_reader() { wipe(buffer_, sizeof buffer_); }

    // On 0 and -1 the block may be partly filled and must not be used. In hex mode a block may run
    // across lines and spaces, since only digits are counted.
    int next(uint8_t block[16])
    {
        size_t filled = 0;  // bytes of the block, or hex digits
        const size_t want = binary_ ? 16 : 32;
        for (;;) {
            // refill returns false both at the end of input and after a read error. error_ tells
            // the two apart after the loop.
            if (pos_ == len_ && !refill())
                break;
            const uint8_t c = buffer_[pos_++];
            if (binary_) {
                block[filled++] = c;
            } else {
                // Counted before the character is judged, so the first one on a line is column 1.
                // A newline sets the count back to 0 for the next line.
                ++column_;
                if (c == '\n') {
                    ++line_;
                    column_ = 0;
                    continue;
                }
                if (c == ' ' || c == '\t' || c == '\r')
                    continue;
                const int v = hex_digit_value(static_cast<char>(c));
                if (v < 0) {
                    complain("%s: line %zu, column %zu: not a hexadecimal digit (byte 0x%02x), "
                             "after %zu whole blocks",
                             name_, line_, column_, c, blocks_);
                    return -1;
                }
                // The first digit of a pair sets the high half and clears the low one, and the
                // second fills it in: 'a' then '7' gives 0xa0, then 0xa7. Old contents of the
                // caller's block are thus overwritten, not merged.
                if (filled % 2 == 0)
                    block[filled / 2] = static_cast<uint8_t>(v << 4);
                else
                    block[filled / 2] = static_cast<uint8_t>(block[filled / 2] | v);
                ++filled;
            }
            // Checked right after each stored byte or digit, so filled cannot pass want and writes
            // stay within the 16 bytes.
            if (filled == want) {
                ++blocks_;
                return 1;
            }
        }
        if (error_)
            return -1;
        // Input that stops exactly between blocks is the normal end. That includes input with no
        // blocks at all.
        if (filled == 0)
            return 0;
        // An odd number of digits is reported as such, because it cannot be given as a number of
        // bytes. With 20 digits left over, the other message reports 10 bytes.
        if (!binary_ && filled % 2 != 0)
            complain("%s: ends in the middle of a byte (%zu hex digits after %zu whole blocks); "
                     "nothing written for them",
                     name_, filled, blocks_);
        else
            complain("%s: trailing partial block of %zu bytes after %zu whole blocks "
                     "(blocks are 16 bytes, no padding); nothing written for it",
                     name_, binary_ ? filled : filled / 2, blocks_);
        return -1;
    }

private:
    bool refill()
    {
        len_ = std::fread(buffer_, 1, sizeof buffer_, in_);
        pos_ = 0;
        // A read that delivers some bytes before failing is still used. The error shows on the
        // next call, which gets nothing.
        if (len_ == 0 && std::ferror(in_)) {
            complain("cannot read %s: %s", name_, std::strerror(errno));
            error_ = true;
        }
        return len_ != 0;
    }

    FILE *in_;
    const char *name_;
    bool binary_;
    bool error_ = false;
    size_t pos_ = 0;
    size_t len_ = 0;
    size_t line_ = 1;
    size_t column_ = 0;
    size_t blocks_ = 0;
    uint8_t buffer_[65536];
};

// An input or output file for the blocks, "-" being the standard stream.
struct stream_file {
    FILE *file = nullptr;
    // True only for streams this object must close. The standard streams are borrowed and stay
    // open.
    bool owned = false;
    std::string name;

    stream_file() = default;
    stream_file(const stream_file &) = delete;
    stream_file &operator=(const stream_file &) = delete;
    ~stream_file() { close(); }

    bool open(const char *path, bool input)
    {
        if (std::string_view(path) == "-") {
            file = input ? stdin : stdout;
            name = input ? "standard input" : "standard output";
            return true;
        }
        // "wb" empties an existing file at once, so an output file should be opened only when the
        // command is ready to write.
        file = std::fopen(path, input ? "rb" : "wb");
        name = path;
        if (file == nullptr) {
            complain("cannot open %s for %s: %s", path, input ? "reading" : "writing",
                     std::strerror(errno));
            return false;
        }
        owned = true;
        return true;
    }
    // Closing may be the moment a write error shows up, so the result is returned and the output
    // side calls this directly instead of leaving it to the destructor. The fields are reset so
    // that the destructor's later call does nothing.
    bool close()
    {
        bool ok = true;
        if (owned && file != nullptr) {
            ok = std::fclose(file) == 0;
            if (!ok)
                complain("cannot write %s: %s", name.c_str(), std::strerror(errno));
        }
        file = nullptr;
        owned = false;
        return ok;
    }
};

int run_blocks(const command_line &cl)
{
    const bool encrypt = std::string_view(cl.command) == "encrypt";
    const bool key_given = cl.key_file != nullptr || cl.key_stdin;
    // If the key comes from an option, the first argument is already the block text. Otherwise the
    // first is the key and the second the block text.
    const size_t max_args = key_given ? 1 : 2;
    if (cl.arguments.size() > max_args) {
        complain("%s: %zu arguments, at most %zu expected (%s): argument %zu is one too many",
                 cl.command, cl.arguments.size(), max_args, key_given ? "BLOCKHEX" : "KEYHEX BLOCKHEX",
                 max_args + 1);
        return exit_usage;
    }
    secret_key key;
    char *block_hex = nullptr;
    if (key_given) {
        if (!cl.arguments.empty())
            block_hex = cl.arguments[0];
        if (const int rc = cl.key_stdin ? read_key(STDIN_FILENO, "standard input (--key-stdin)", key)
                                        : read_key_file(cl.key_file, key);
            rc != exit_ok)
            return rc;
    } else {
        if (cl.arguments.empty()) {
            complain("%s: missing KEYHEX (or --key-file FILE, or --key-stdin)", cl.command);
            return exit_usage;
        }
        char *key_hex = cl.arguments[0];
        // The result is held back until the text has been wiped, so a malformed key is cleared
        // from argv as well.
        const int rc = decode_key_hex(key_hex, "KEYHEX", key);
        // The key's text in the program's arguments, which ps shows.
        wipe(key_hex, std::strlen(key_hex));
        if (rc != exit_ok)
            return rc;
        if (cl.arguments.size() > 1)
            block_hex = cl.arguments[1];
    }
    if (block_hex != nullptr && cl.in != nullptr) {
        complain("%s: give the blocks one way: BLOCKHEX or --in, not both", cl.command);
        return exit_usage;
    }
    if (block_hex == nullptr && cl.in == nullptr) {
        complain("%s: missing BLOCKHEX (or --in FILE, --in - for standard input)", cl.command);
        return exit_usage;
    }
    // The block text is checked in full before the library is loaded, so a mistyped argument costs
    // nothing and is reported by position. 64 digits pass as two blocks, and 40 are refused.
    if (block_hex != nullptr) {
        const std::string_view text(block_hex);
        if (const size_t bad = hex_invalid_at(text); bad != text.size()) {
            complain("BLOCKHEX: not a hexadecimal digit at position %zu", bad + 1);
            return exit_usage;
        }
        if (text.empty() || text.size() % 32 != 0) {
            complain("BLOCKHEX: %zu hex digits; blocks are 32 hex digits (16 bytes) each, no padding",
                     text.size());
            return exit_usage;
        }
    }
    stream_file in;
    FILE *block_text = nullptr;
    if (cl.in != nullptr) {
        if (!in.open(cl.in, true))
            return exit_usage;
    } else {
        // Wrapping the argument in a stream lets the loop below read it in the same way as a file.
        // The text is known not to be empty at this point.
        block_text = fmemopen(block_hex, std::strlen(block_hex), "r");
        if (block_text == nullptr) {
            complain("cannot read BLOCKHEX: %s", std::strerror(errno));
            return exit_usage;
        }
        // Handing the stream to the stream_file means that the returns below close it too.
        in.file = block_text;
        in.owned = true;
        in.name = "BLOCKHEX";
    }

    loaded_library lib;
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    const int32_t loaded = lib.api.setkey(key.bytes, key.bits());
    // The length is kept, so the message below can still name the key size.
    wipe(key.bytes, sizeof key.bytes);  // the module keeps its own copy
    if (loaded != 1) {
        complain("fips_setkey refused the %d-bit key (result %d)", key.bits(), loaded);
        return exit_refused;
    }

    // Opened only after the module has accepted the key. An output file that already exists is
    // thus not emptied when the library fails to load or the key is refused.
    stream_file out;
    if (!out.open(cl.out != nullptr ? cl.out : "-", false)) {
        lib.api.setkey(nullptr, 0);
        return exit_usage;
    }
    // --binary describes the files. A block given on the command line is still read as hex, while
    // its result is written raw.
    const bool in_binary = cl.binary && block_text == nullptr;
    block_reader reader(in.file, in.name.c_str(), in_binary);
    block_writer writer(out.file, out.name.c_str(), cl.binary);
    int rc = exit_ok;
    uint8_t block[16];
    for (;;) {
        const int got = reader.next(block);
        if (got != 1) {
            if (got < 0)
                rc = exit_usage;
            break;
        }
        // The module replaces the block in place, so what goes to the writer is the result. Only 1
        // counts as success.
        const int32_t done = encrypt ? lib.api.encrypt(block, 16) : lib.api.decrypt(block, 16);
        if (done != 1) {
            complain("fips_%s refused a block (result %d)", encrypt ? "encrypt" : "decrypt", done);
            rc = exit_refused;
            break;
        }
        if (!writer.put(block)) {
            rc = exit_usage;
            break;
        }
    }
    // Holds the last result, or part of an input block if reading stopped early.
    wipe(block, sizeof block);
    // Reached on each way out of the loop, so the module does not keep the key while the output is
    // being finished.
    lib.api.setkey(nullptr, 0);
    // finish runs after an error too, so the blocks completed before it are still written. The
    // earlier exit code is kept, and a write failure sets one only if there was none.
    if (!writer.finish() && rc == exit_ok)
        rc = exit_usage;
    if (!out.close() && rc == exit_ok)
        rc = exit_usage;
    return rc;
}

// --- status, demo, selftest, --version --------------------------------------

int run_status(const command_line &cl)
{
    loaded_library lib;
    if (const int rc = load(cl, lib); rc != exit_ok)
        return rc;
    const int32_t status = lib.api.getstatus();
    print("status %d: %s", status, status_meaning(status));
    // The status line is printed in either case, so a script can go by the exit code while a
    // person reads the reason.
    return (status == 0 || status == 1) ? exit_ok : exit_not_usable;
}

int run_version(const command_line &cl)
{
    // Printed before the library is loaded, so the program's own version appears even when loading
    // fails.
    print("aesmodule-cli %s", AESMODULE_VERSION);
    loaded_library lib;
    if (const int rc = load(cl, lib); rc != exit_ok)
        return rc;
    char real[PATH_MAX];
    // The loaded name is often a link, and the version is taken from the name of the file it leads
    // to.
    std::string file = realpath(lib.path.c_str(), real) != nullptr ? real : lib.path;
    std::string version = "unknown (none in the file name)";
    // If there is no slash, npos + 1 wraps to 0 and the whole string is the base name.
    const std::string base = file.substr(file.find_last_of('/') + 1);
    const std::string stem = "libaesmodule.so.";
    // The part after the stem is the version, so "libaesmodule.so.1" gives "1". A file name that
    // does not start with the stem, or has nothing after it, leaves the text for an unknown
    // version.
    if (base.compare(0, stem.size(), stem) == 0 && base.size() > stem.size())
        version = base.substr(stem.size());
    const int32_t status = lib.api.getstatus();
    print("library %s, version %s, status %d: %s", file.c_str(), version.c_str(), status,
          status_meaning(status));
    // An unusable module does not make this fail: the status is shown for information.
    return exit_ok;
}

// Decodes a built-in vector's hex (known to be well-formed).
std::vector<uint8_t> bytes_of(const char *hex)
{
    return from_hex(hex);
}

int run_demo(const command_line &cl)
{
    loaded_library lib;
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    const module_api &api = lib.api;
    int failures = 0;
    for (size_t i = 0; i < fips197_vector_count; ++i) {
        const published_vector &v = fips197_vectors[i];
        std::vector<uint8_t> key = bytes_of(v.key);
        std::vector<uint8_t> block = bytes_of(v.plaintext);
        const int bits = static_cast<int>(8 * key.size());
        const int32_t loaded = api.setkey(key.data(), bits);
        const int32_t status = api.getstatus();
        // Encryption and decryption work on the same buffer, so each result is turned to hex
        // before the next call overwrites it. Decryption starts from what encryption produced, so
        // one wrong step makes the round trip fail as well.
        const int32_t encrypted = api.encrypt(block.data(), 16);
        const std::string got_cipher = to_hex(block);
        const int32_t decrypted = api.decrypt(block.data(), 16);
        const std::string got_plain = to_hex(block);
        const bool ok = loaded == 1 && status == 1 && encrypted == 1 && decrypted == 1 &&
                        got_cipher == v.ciphertext && got_plain == v.plaintext;
        // "C.1 AES-128: ...": the example's number in FIPS-197 Appendix C.
        print("%s AES-%d: %s -> %s -> %s %s", v.source + std::strlen("FIPS-197 Appendix "), bits,
              v.plaintext, got_cipher.c_str(), got_plain.c_str(), ok ? "OK" : "FAIL");
        if (!ok) {
            complain("%s: expected ciphertext %s (setkey %d, status %d, encrypt %d, decrypt %d)",
                     v.source, v.ciphertext, loaded, status, encrypted, decrypted);
            ++failures;
        }
    }
    // A null key of length 0 is the request to drop the key. It is expected to return 0 and bring
    // the status back to 0, whereas loading a key returns 1.
    const int32_t wiped = api.setkey(nullptr, 0);
    const int32_t status = api.getstatus();
    print("key wiped (fips_setkey %d), status %d: %s", wiped, status, status_meaning(status));
    if (wiped != 0 || status != 0)
        ++failures;
    print("demo %s", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? exit_ok : exit_refused;
}

// One group of the board check: counts its checks and reports the first
// failures on standard error.
class check_group {
public:
    explicit check_group(const char *name) : name_(name) {}

    // The format attribute counts the hidden object pointer as argument 1, so the format is 3 and
    // its values begin at 4. Messages longer than 511 characters are cut short.
    void expect(bool ok, const char *format, ...) __attribute__((format(printf, 3, 4)))
    {
        ++checks_;
        if (ok)
            return;
        ++failed_;
        va_list args;
        va_start(args, format);
        char what[512];
        std::vsnprintf(what, sizeof what, format, args);
        va_end(args);
        complain("selftest: %s: %s", name_, what);
    }

    // Prints the group's line; true if every check passed.
    bool report() const
    {
        if (failed_ == 0)
            print("%s: %d checks OK", name_, checks_);
        else
            print("%s: FAIL (%d of %d checks failed)", name_, failed_, checks_);
        return failed_ == 0;
    }

private:
    const char *name_;
    int checks_ = 0;
    int failed_ = 0;
};

// Each vector encrypted and decrypted through the exported functions.
void check_vectors(const module_api &api, check_group &group, const published_vector *vectors,
                   size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const published_vector &v = vectors[i];
        std::string name = v.source;
        // A negative count marks a vector without a section and number, which is then named by its
        // source alone.
        if (v.count >= 0)
            name += std::string(" [") + v.section + "] COUNT = " + std::to_string(v.count);
        const std::vector<uint8_t> key = bytes_of(v.key);
        const int bits = static_cast<int>(8 * key.size());
        const int32_t loaded = api.setkey(key.data(), bits);
        group.expect(loaded == 1, "%s: fips_setkey(%d bits) gave %d, expected 1", name.c_str(), bits,
                     loaded);
        std::vector<uint8_t> block = bytes_of(v.plaintext);
        const int32_t encrypted = api.encrypt(block.data(), 16);
        group.expect(encrypted == 1 && to_hex(block) == v.ciphertext,
                     "%s: encrypt gave %d and %s, expected 1 and %s", name.c_str(), encrypted,
                     to_hex(block).c_str(), v.ciphertext);
        // Decryption starts from the published ciphertext and not from the block just encrypted,
        // so an error in one direction does not hide or cause a failure in the other.
        block = bytes_of(v.ciphertext);
        const int32_t decrypted = api.decrypt(block.data(), 16);
        group.expect(decrypted == 1 && to_hex(block) == v.plaintext,
                     "%s: decrypt gave %d and %s, expected 1 and %s", name.c_str(), decrypted,
                     to_hex(block).c_str(), v.plaintext);
    }
    api.setkey(nullptr, 0);
}

// Both directions refuse the block, leave it unchanged, and the status stays.
void check_block_refused(const module_api &api, check_group &group, uint8_t *block, int32_t len,
                         const char *why)
{
    // Sixteen different byte values, so a block that was changed or reordered would not compare
    // equal. A block passed in must have room for 16 bytes, whatever len says.
    const uint8_t original[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const int32_t status_before = api.getstatus();
    for (const bool encrypt : {true, false}) {
        // Filled anew for each direction, so that a change made by encrypt is not counted against
        // decrypt.
        if (block != nullptr)
            std::memcpy(block, original, 16);
        const int32_t result = encrypt ? api.encrypt(block, len) : api.decrypt(block, len);
        const bool unchanged = block == nullptr || std::memcmp(block, original, 16) == 0;
        group.expect(result == -1 && unchanged && api.getstatus() == status_before,
                     "fips_%s with %s gave %d%s, status %d; expected -1, block unchanged, status %d",
                     encrypt ? "encrypt" : "decrypt", why, result,
                     unchanged ? "" : " and changed the block", api.getstatus(), status_before);
    }
}

int run_selftest(const command_line &cl)
{
    loaded_library lib;
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    const module_api &api = lib.api;
    bool ok = true;
    {
        check_group group("FIPS-197 Appendix C.1-C.3, AES-128/192/256, encrypt and decrypt");
        check_vectors(api, group, fips197_vectors, fips197_vector_count);
        // Uses &= and not a short-circuit, so later groups run and report even after one has
        // failed.
        ok &= group.report();
    }
    {
        check_group group("NIST CAVP ECB KAT (GFSbox, KeySbox, VarKey, VarTxt), "
                          "AES-128/192/256, encrypt and decrypt");
        check_vectors(api, group, cavp_kat_vectors, cavp_kat_vector_count);
        ok &= group.report();
    }
    // The first vector's key serves as a 128-bit key in the groups below, so it must have at least
    // 16 bytes.
    const std::vector<uint8_t> key = bytes_of(fips197_vectors[0].key);
    uint8_t block[16];
    {
        check_group group("refused with no key loaded: fips_encrypt, fips_decrypt");
        // The groups before this one have loaded keys, so the key is dropped explicitly to reach
        // the state under test.
        const int32_t wiped = api.setkey(nullptr, 0);
        group.expect(wiped == 0 && api.getstatus() == 0,
                     "fips_setkey(NULL, 0) gave %d, status %d; expected 0, status 0", wiped,
                     api.getstatus());
        check_block_refused(api, group, block, 16, "no key loaded");
        ok &= group.report();
    }
    {
        check_group group("refused block lengths 0, 15, 17, 32, -16 and a NULL block");
        // A key has to be loaded first. Without one the calls would be refused for that reason,
        // and the lengths would not be tested.
        group.expect(api.setkey(key.data(), 128) == 1, "fips_setkey of a 128-bit key was refused");
        for (const int32_t len : {0, 15, 17, 32, -16}) {
            const std::string why = "length " + std::to_string(len);
            check_block_refused(api, group, block, len, why.c_str());
        }
        check_block_refused(api, group, nullptr, 16, "a NULL block");
        ok &= group.report();
    }
    {
        check_group group("refused key lengths 64, 129, -128, 1, 512 and a NULL key; key wiped");
        struct bad_key {
            const uint8_t *key;
            int32_t bits;
        };
        // A null key is paired with valid lengths only, so that the pointer is the sole reason for
        // the refusal. With length 0 it would be the request to drop the key.
        const bad_key bad_keys[] = {{key.data(), 64}, {key.data(), 129}, {key.data(), -128},
                                    {key.data(), 1},  {key.data(), 512}, {nullptr, 128},
                                    {nullptr, 256}};
        for (const bad_key &k : bad_keys) {
            // A good key is loaded before each bad one. Status 0 afterwards then shows that the
            // refused call removed a key that was there.
            group.expect(api.setkey(key.data(), 128) == 1 && api.getstatus() == 1,
                         "fips_setkey of a 128-bit key was refused");
            const int32_t result = api.setkey(k.key, k.bits);
            const int32_t status = api.getstatus();
            group.expect(result == -1 && status == 0,
                         "fips_setkey(%s, %d) gave %d, status %d; expected -1, key wiped (status 0)",
                         k.key == nullptr ? "NULL" : "key", k.bits, result, status);
            std::memset(block, 0, sizeof block);
            // Checks by use what the status claims: once the key is gone, a well-formed block must
            // be refused.
            const int32_t encrypted = api.encrypt(block, 16);
            group.expect(encrypted == -1, "fips_encrypt after fips_setkey(%s, %d) gave %d, expected -1",
                         k.key == nullptr ? "NULL" : "key", k.bits, encrypted);
        }
        ok &= group.report();
    }
    api.setkey(nullptr, 0);
    print("selftest %s", ok ? "passed" : "FAILED");
    return ok ? exit_ok : exit_refused;
}

int run_cavp(const command_line &cl)
{
    // The two forms exclude each other: with --request the file comes from the option and no
    // arguments are allowed, and without it at least one file must be named. Both checks come
    // before the library is loaded.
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

} // namespace

int main(int argc, char **argv)
{
    // Unbuffered, so that the module's start-up lines and the program's own
    // reach their descriptors in the order they are printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    command_line cl;
    if (const int rc = parse_command_line(argc, argv, cl); rc != exit_ok)
        return rc;
    // Help comes before the other checks, so it works without a command or a library. "help" as a
    // word is accepted here and is not in the table below.
    if (cl.help || (cl.command != nullptr && std::string_view(cl.command) == "help")) {
        std::fputs(usage_text, stdout);
        return exit_ok;
    }
    if (cl.version)
        return run_version(cl);
    if (cl.command == nullptr) {
        complain("missing COMMAND (status, encrypt, decrypt, demo, selftest, cavp; see --help)");
        return exit_usage;
    }
    struct command {
        const char *name;
        int (*run)(const command_line &);
        bool takes_arguments;
    };
    // Each run function may rely on what the loop below has checked: the command is known, its
    // options apply, and there are no arguments where none are taken. encrypt and decrypt share a
    // function, which looks at the command's name again to choose the direction.
    static const command commands[] = {
        {"status", run_status, false}, {"demo", run_demo, false},       {"selftest", run_selftest, false},
        {"encrypt", run_blocks, true}, {"decrypt", run_blocks, true},   {"cavp", run_cavp, true},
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
    complain("unknown command '%s' (status, encrypt, decrypt, demo, selftest, cavp; see --help)",
             cl.command);
    return exit_usage;
}
