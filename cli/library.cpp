// SPDX-License-Identifier: Apache-2.0
// Finding and loading the aesmodule library, and what its status means.
#include "cli.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef AESMODULE_BIN_TO_LIB
#error "AESMODULE_BIN_TO_LIB must give the installed library directory relative to the program's"
#endif

namespace cli {
namespace {

std::string program_directory()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.find_last_of('/'));
    return dir;
}

} // namespace

std::vector<std::string> library_candidates()
{
    static const char *const names[] = {"libaesmodule.so.1", "libaesmodule.so"};
    std::vector<std::string> candidates;
    const std::string dir = program_directory();
    if (dir.empty())
        return candidates;
    std::vector<std::string> dirs{dir};
    const std::string installed = dir + "/" + AESMODULE_BIN_TO_LIB;
    char real[PATH_MAX];
    if (realpath(installed.c_str(), real) != nullptr && dir != real)
        dirs.emplace_back(real);
    for (const std::string &d : dirs)
        for (const char *name : names)
            candidates.push_back(d + "/" + name);
    return candidates;
}

bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

namespace {

// Where the library is looked for, in order: the candidates beside the
// program and in its installation; failing those, the loader's own search
// for the SONAME (LD_LIBRARY_PATH, ld.so.cache, the system directories).
struct library_choice {
    std::string path;         // what dlopen is given
    std::string searched;     // the places looked at, for a failure message
};

library_choice choose_library()
{
    library_choice choice;
    for (const std::string &path : library_candidates()) {
        if (file_exists(path)) {
            choice.path = path;
            return choice;
        }
        choice.searched += path + ", ";
    }
    choice.path = "libaesmodule.so.1";
    choice.searched += "the loader's search path";
    return choice;
}

// Writes all of data to fd, as far as it goes.
void write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

// dlopen with the module's start-up lines moved: standard output is a pipe
// for the call, and a thread passes each line on as it comes (to standard
// error, or to standard output with --startup-to-stdout, or nowhere under
// --quiet) and keeps it in lines, for the reason of a refusal. Passed on as
// they come, the lines up to a crash in start-up are not lost. Standard
// output is unbuffered (set first thing in main), so the module's lines
// reach the pipe as they are printed.
void *open_library(const char *path, bool startup_to_stdout, std::string &lines)
{
    std::fflush(stdout);
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int pipe_fds[2] = {-1, -1};
    if (saved < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
        // Without a pipe: the lines go where they are asked for, untouched.
        if (saved >= 0)
            close(saved);
        complain("cannot read the module's start-up lines: %s", std::strerror(errno));
        return dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
    const int destination = quiet() ? -1 : startup_to_stdout ? saved : STDERR_FILENO;
    const int read_end = pipe_fds[0];
    std::thread reader([read_end, destination, &lines] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(read_end, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            lines.append(buffer, static_cast<size_t>(n));
            if (destination >= 0)
                write_all(destination, buffer, static_cast<size_t>(n));
        }
    });
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[1]);
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    std::fflush(stdout);
    // Standard output back; the pipe's last write end closed, so the
    // reader sees its end.
    dup2(saved, STDOUT_FILENO);
    reader.join();
    close(read_end);
    close(saved);
    return handle;
}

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
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0')
        return map->l_name;
    return fallback;
}

} // namespace

loaded_library::~loaded_library()
{
    if (handle != nullptr)
        dlclose(handle);
}

int load(const command_line &cl, loaded_library &lib)
{
    library_choice choice;
    if (cl.library != nullptr)
        choice.path = cl.library;
    else
        choice = choose_library();
    lib.handle = open_library(choice.path.c_str(), cl.startup_to_stdout, lib.startup_lines);
    if (lib.handle == nullptr) {
        const char *why = dlerror();
        if (cl.library == nullptr && choice.path.find('/') == std::string::npos)
            complain("cannot find the library (looked at %s): %s", choice.searched.c_str(),
                     why != nullptr ? why : "unknown error");
        else
            complain("cannot load %s: %s", choice.path.c_str(), why != nullptr ? why : "unknown error");
        return exit_no_library;
    }
    if (!bind(lib.handle, "fips_setkey", lib.api.setkey) ||
        !bind(lib.handle, "fips_encrypt", lib.api.encrypt) ||
        !bind(lib.handle, "fips_decrypt", lib.api.decrypt) ||
        !bind(lib.handle, "fips_getstatus", lib.api.getstatus))
        return exit_no_library;
    lib.path = loaded_path(lib.handle, choice.path);
    note("loaded %s", lib.path.c_str());
    return exit_ok;
}

// The memory this process has locked, in kB (VmLck of /proc/self/status),
// or -1 if it cannot be read.
long locked_kilobytes()
{
    FILE *status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return -1;
    long locked = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmLck: %ld kB", &locked) == 1)
            break;
    std::fclose(status);
    return locked;
}

void warn_if_key_page_unlocked(long locked_before)
{
    const long locked = locked_kilobytes();
    if (locked < 0 || locked_before < 0 || locked > locked_before)
        return;
    warn("the module's key page is not locked in memory (VmLck %ld kB after loading): a loaded key may be "
         "written to swap; raise the memory-lock limit (ulimit -l, RLIMIT_MEMLOCK) or give the program "
         "CAP_IPC_LOCK",
         locked);
}

int load_operational(const command_line &cl, loaded_library &lib)
{
    if (const int rc = load(cl, lib); rc != exit_ok)
        return rc;
    return require_operational(lib);
}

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

std::string failed_self_test(const std::string &startup_lines)
{
    // "Verifying X...", what the test said, then "Verification of X FAIL".
    const std::string fail_mark = " FAIL\n";
    const std::string verification = "Verification of ";
    size_t start = 0;
    std::string said;
    while (start < startup_lines.size()) {
        const size_t end = startup_lines.find('\n', start);
        if (end == std::string::npos)
            break;
        const std::string line = startup_lines.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 10, "Verifying ") == 0) {
            said.clear();
            continue;
        }
        if (line.compare(0, verification.size(), verification) == 0 && line.size() > verification.size() + 5 &&
            line.compare(line.size() - 5, 5, " FAIL") == 0) {
            const std::string test = line.substr(verification.size(), line.size() - verification.size() - 5);
            if (said.size() > 200)
                said = said.substr(0, 200) + "...";
            return said.empty() ? test : test + " (" + said + ")";
        }
        if (!line.empty() && line.compare(0, 12, "Verification") != 0)
            said += (said.empty() ? "" : "; ") + line;
    }
    return {};
}

void report_refusal(const loaded_library &lib)
{
    const std::string test = failed_self_test(lib.startup_lines);
    if (test.empty())
        return;
    complain("the self-test that failed at start-up: %s", test.c_str());
    if (test.compare(0, 16, "library checksum") == 0)
        complain("check the library's signatures, and how to mend them, with: aesmodule-cli verify %s",
                 lib.path.c_str());
    else
        complain("the library's code gives wrong results on this machine: reinstall or rebuild it "
                 "(aesmodule-cli verify %s checks that the file is the one signed)",
                 lib.path.c_str());
}

int require_operational(const loaded_library &lib)
{
    const int32_t status = lib.api.getstatus();
    if (status == 0 || status == 1)
        return exit_ok;
    complain("module status %d: %s", status, status_meaning(status));
    if (status == -1)
        report_refusal(lib);
    return exit_not_usable;
}

} // namespace cli
