// SPDX-License-Identifier: Apache-2.0
// verify: the library's signatures checked as the module's integrity check
// reads them, without loading the library. For each name a host may load
// the library by, the signature is that name with ".sha512" appended; its
// first 128 bytes must be the SHA-512 (FIPS 180-4) of the file the name
// leads to, in hex digits of either case. The digest is computed by the
// module's own digest code, built into the program from the same sources.
#include "cli.h"
#include "hex.h"
#include "verify_files.h"

#include "digest/digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifndef AESMODULE_BIN_TO_LIB
#error "AESMODULE_BIN_TO_LIB must give the installed library directory relative to the program's"
#endif

namespace cli {
namespace {

using namespace verify_files;

constexpr char signature_suffix[] = ".sha512";
constexpr size_t signature_digits = 2 * digest_size;
const char soname[] = "libaesmodule.so.1";
const char development_name[] = "libaesmodule.so";

// --- Signatures -------------------------------------------------------------------------

enum class signature_state { valid, missing, dangling, not_regular, unreadable, invalid };

struct signature {
    std::string path;
    signature_state state = signature_state::missing;
    std::string described;  // how the signature file is there, for the report
    std::string problem;    // what is wrong with it (when not valid)
    link_end end;           // where its name leads
    uint8_t digest[digest_size] = {};
};

signature read_signature(const std::string &library_name)
{
    signature sig;
    sig.path = library_name + signature_suffix;
    sig.end = follow_links(sig.path);
    const link_end &end = sig.end;
    const std::string link = end.first_target.empty() ? "" : ", a link to " + end.first_target;
    if (end.error != 0) {
        if (end.error == ENOENT && end.first_target.empty()) {
            sig.state = signature_state::missing;
            sig.described = "missing";
            sig.problem = "no signature " + sig.path;
        } else if (end.error == ENOENT) {
            sig.state = signature_state::dangling;
            sig.described = "a dangling link to " + end.first_target;
            sig.problem = "the signature " + sig.path + " is a link to " + end.first_target +
                          ", which does not exist";
        } else {
            sig.state = signature_state::unreadable;
            sig.described = std::string("cannot be followed: ") + std::strerror(end.error);
            sig.problem = "the signature " + sig.path + " " + sig.described;
        }
        return sig;
    }
    struct stat info;
    if (stat(sig.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // Never opened: the module does not open it either.
        sig.state = signature_state::not_regular;
        sig.described = std::string(kind_of(info.st_mode)) + link;
        sig.problem = "the signature " + sig.path + " is " + kind_of(info.st_mode) + ", not a regular file";
        return sig;
    }
    sig.described = "a regular file" + link;
    uint8_t text[signature_digits];
    const int fd = open_regular(sig.path);
    const ssize_t got = fd < 0 ? -1 : read_fully(fd, text, sizeof text);
    const int error = errno;
    if (fd >= 0)
        close(fd);
    if (got < 0) {
        sig.state = signature_state::unreadable;
        sig.problem = "the signature " + sig.path + " cannot be read: " + std::strerror(error);
        return sig;
    }
    const std::string_view digits(reinterpret_cast<const char *>(text), static_cast<size_t>(got));
    const size_t bad = hex_invalid_at(digits);
    if (bad == digits.size() && digits.size() == signature_digits && decode_hex(digits, sig.digest)) {
        sig.state = signature_state::valid;
        return sig;
    }
    char what[96];
    if (bad < digits.size())
        std::snprintf(what, sizeof what, "byte %zu (0x%02x) is not a hex digit", bad + 1, text[bad]);
    else
        std::snprintf(what, sizeof what, "it holds %zu bytes, fewer than the %zu hex digits of a SHA-512",
                      digits.size(), signature_digits);
    sig.state = signature_state::invalid;
    sig.problem = "the signature " + sig.path + " holds no valid digest: " + what;
    return sig;
}

// --- The names a host may load --------------------------------------------------------------

// The re-sign command for the library file.
std::string resign_command(const std::string &file)
{
    const std::string directory = directory_of(file).empty() ? "." : directory_of(file);
    const std::string name = name_of(file);
    // By hand, in the layout the build writes: the sha512sum line, then the
    // comment line that keeps ldconfig from taking the file for a library.
    return "aesmodule-resign " + file + " (or: cd " + directory + " && { sha512sum " + name +
           " && echo '# not an ELF file nor a GNU ld script: the SHA-512 signature of " + name + "'; } > " +
           name + signature_suffix + ")";
}

// What mends the signature of name, which leads to the library file file:
// empty when it is a link to the file's own signature, which is mended
// with that.
std::string mend_command(const std::string &name, const std::string &file, const signature &sig)
{
    const std::string own = file + signature_suffix;
    if (name == file) {
        std::string mend = "re-sign: " + resign_command(file);
        if (sig.state == signature_state::not_regular || sig.state == signature_state::dangling)
            mend = "remove " + sig.path + ", then " + mend;
        return mend;
    }
    // Another name of the file: its signature is a link to the file's own,
    // which a re-sign of the file then keeps up to date.
    struct stat own_info;
    bool leads_to_own = false;
    for (const std::string &passed : sig.end.passed)
        leads_to_own = leads_to_own || passed == own;
    leads_to_own = leads_to_own ||
        (sig.end.error == 0 && stat(own.c_str(), &own_info) == 0 && sig.end.info.st_dev == own_info.st_dev &&
         sig.end.info.st_ino == own_info.st_ino);
    if (leads_to_own)
        return {};
    std::string target = own;
    if (directory_of(name) == directory_of(file)) {
        target = name_of(own);
    } else if (own[0] != '/') {
        char real[PATH_MAX];
        if (realpath(directory_of(file).empty() ? "." : directory_of(file).c_str(), real) != nullptr)
            target = join(real, name_of(own));
    }
    std::string mend = "link it to the file's signature: ln -sfn " + target + " " + sig.path;
    if (sig.state == signature_state::not_regular && S_ISDIR(sig.end.info.st_mode))
        mend = "remove the directory " + sig.path + ", then " + mend;
    return mend;
}

// A name's problem, and what mends it.
struct problem {
    std::string name;
    std::string what;
    std::string mend;         // empty: nothing, or (with_file) the file's own mend
    std::string file;         // the library file the name leads to
    bool with_file = false;   // mended with the file's own signature
};

struct verdict {
    int checked = 0;
    std::vector<problem> problems;
};

// The digests of the library files, each file hashed once.
using digest_cache = std::map<std::string, std::vector<uint8_t>>;

// Checks one name: prints its report on standard output and records its
// problems. false if the file it leads to cannot be read.
bool check_name(const std::string &name, digest_cache &digests, verdict &result)
{
    const link_end end = follow_links(name);
    if (end.error == ENOENT && end.first_target.empty()) {
        print("%s: not present", name.c_str());
        return true;
    }
    ++result.checked;
    if (end.error != 0 || !S_ISREG(end.info.st_mode)) {
        const std::string why = end.error != 0 ? (end.error == ENOENT ? std::string("does not exist")
                                                                      : std::strerror(end.error))
                                               : std::string("is ") + kind_of(end.info.st_mode);
        print("%s -> %s: %s", name.c_str(), end.path.c_str(), why.c_str());
        result.problems.push_back({name,
                                   "leads to " + end.path + ", which " + why +
                                       (end.error == 0 ? ", not a library file" : "") +
                                       "; a host cannot load the library by this name",
                                   {}, end.path, false});
        return true;
    }
    const std::string &file = end.path;
    if (end.first_target.empty())
        print("%s", name.c_str());
    else
        print("%s -> %s", name.c_str(), file.c_str());

    auto known = digests.find(file);
    if (known == digests.end()) {
        std::vector<uint8_t> digest(digest_size);
        if (!hash_file(file, digest.data())) {
            complain("verify: cannot read %s: %s", file.c_str(), std::strerror(errno));
            return false;
        }
        known = digests.emplace(file, std::move(digest)).first;
    }
    const std::vector<uint8_t> &actual = known->second;

    const signature sig = read_signature(name);
    print("  signature %s: %s", sig.path.c_str(), sig.described.c_str());
    if (sig.state == signature_state::valid)
        print("  expected  %s", to_hex(sig.digest, digest_size).c_str());
    else
        print("  expected  (none)");
    print("  actual    %s", to_hex(actual.data(), actual.size()).c_str());
    std::string problem = sig.problem;
    if (sig.state == signature_state::valid) {
        if (std::memcmp(sig.digest, actual.data(), digest_size) == 0) {
            print("  OK");
            return true;
        }
        problem = "the signature " + sig.path + " does not match " + file +
                  " (was the file rewritten, by a strip say, after it was signed?)";
        print("  MISMATCH");
    } else {
        print("  FAIL");
    }
    const std::string mend = mend_command(name, file, sig);
    const bool with_file = mend.empty();
    result.problems.push_back({name, with_file ? problem + "; it is a link to " + file + signature_suffix : problem,
                               mend, file, with_file});
    return true;
}

// Names each problem, then each mend once, with the names it mends: the
// links to the file's own signature are mended with it.
void report_problems(const std::vector<problem> &problems)
{
    std::vector<std::pair<std::string, std::string>> mends;  // the mend, the names it mends
    const auto add = [&mends](const std::string &mend, const std::string &name) {
        for (auto &m : mends)
            if (m.first == mend) {
                m.second += ", " + name;
                return;
            }
        mends.emplace_back(mend, name);
    };
    for (const problem &p : problems) {
        complain("verify: %s: %s", p.name.c_str(), p.what.c_str());
        if (!p.with_file) {
            if (!p.mend.empty())
                add(p.mend, p.name);
            continue;
        }
        std::string mend = "re-sign: " + resign_command(p.file);
        for (const problem &own : problems)
            if (own.name == p.file && !own.mend.empty())
                mend = own.mend;
        add(mend, p.name);
    }
    for (const auto &[mend, names] : mends)
        complain("verify: to mend %s: %s", names.c_str(), mend.c_str());
}

// --- Finding the library -------------------------------------------------------------------

// The library that the other commands would load, found the same way:
// the program's candidates (library_candidates), then, for the loader's own
// search, their last resort, LD_LIBRARY_PATH only; the loader's cache and
// its system directories are not read. Empty if nothing is found; searched
// then lists the places looked at.
std::string find_library(std::string &searched)
{
    for (const std::string &path : library_candidates()) {
        if (file_exists(path))
            return path;
        searched += path + ", ";
    }
    if (const char *paths = std::getenv("LD_LIBRARY_PATH"); paths != nullptr) {
        std::string_view rest(paths);
        while (true) {
            const size_t end = rest.find_first_of(":;");
            const std::string d(rest.substr(0, end));
            const std::string path = join(d.empty() ? "." : d, soname);
            if (file_exists(path))
                return path;
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        searched += "LD_LIBRARY_PATH, ";
    }
    return {};
}

} // namespace

int run_verify(const command_line &cl)
{
    if (cl.arguments.size() > 1) {
        complain("verify: %zu arguments, at most 1 expected (LIBRARY)", cl.arguments.size());
        return exit_usage;
    }
    if (!cl.arguments.empty() && cl.library != nullptr) {
        complain("verify: give the library once: LIBRARY or --lib, not both");
        return exit_usage;
    }
    std::string library;
    if (!cl.arguments.empty() || cl.library != nullptr) {
        library = !cl.arguments.empty() ? cl.arguments[0] : cl.library;
        if (library.empty()) {
            complain("verify: LIBRARY is empty");
            return exit_usage;
        }
        const link_end end = follow_links(library);
        if (end.error != 0) {
            complain("verify: %s: %s", library.c_str(),
                     end.first_target.empty() ? std::strerror(end.error)
                                              : ("a link to " + end.path + ": " + std::strerror(end.error)).c_str());
            return exit_usage;
        }
        if (!S_ISREG(end.info.st_mode)) {
            complain("verify: %s is %s, not a library file", library.c_str(), kind_of(end.info.st_mode));
            return exit_usage;
        }
    } else {
        std::string searched;
        library = find_library(searched);
        if (library.empty()) {
            if (searched.size() >= 2)
                searched.resize(searched.size() - 2);
            else
                searched = "no directory: the program's own is unknown";
            complain("verify: cannot find the library (looked at %s; the loader's cache and system "
                     "directories are not searched); name it: aesmodule-cli verify LIBRARY",
                     searched.c_str());
            return exit_no_library;
        }
        note("verifying %s", library.c_str());
    }

    // The same compression as the module chooses at load.
    select_digest_code();

    // The file itself, then its SONAME and development links beside the
    // name given, then that name if it is none of these.
    const std::string file = follow_links(library).path;
    const std::string directory = directory_of(library);
    std::vector<std::string> names;
    for (const std::string &name : {file, join(directory, soname), join(directory, development_name), library}) {
        bool seen = false;
        for (const std::string &n : names)
            seen = seen || n == name;
        if (!seen)
            names.push_back(name);
    }
    digest_cache digests;
    verdict result;
    for (const std::string &name : names)
        if (!check_name(name, digests, result))
            return exit_usage;

    if (result.problems.empty()) {
        print("verify: OK: %d %s, each signature matches its file", result.checked,
              result.checked == 1 ? "name" : "names");
        return exit_ok;
    }
    print("verify: FAIL: %zu %s in %d %s", result.problems.size(),
          result.problems.size() == 1 ? "problem" : "problems", result.checked,
          result.checked == 1 ? "name" : "names");
    report_problems(result.problems);
    return exit_refused;
}

} // namespace cli
