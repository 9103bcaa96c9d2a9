// SPDX-License-Identifier: Apache-2.0
// A host program for the start-up output tests: it loads the library with
// dlopen and ends the way a real host might, with nothing of the test
// framework in between to flush its standard output.
//   startup_host abort LIBRARY       abort() unless the module is operational
//   startup_host fork LIBRARY        three fork()ed children exit(), then the parent
//   startup_host read-error LIBRARY  every read after the first fails (EIO)
// It prints nothing itself, so its standard output holds exactly what the
// library printed. It defines and exports read, which the library binds to.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "aesmodule.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool fail_reads = false;
int reads = 0;

template <typename F> F next_definition(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The library reads its signature file first, then its own file.
bool this_read_fails()
{
    return fail_reads && ++reads > 1;
}

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    if (this_read_fails()) {
        errno = EIO;
        return -1;
    }
    using fn = ssize_t (*)(int, void *, size_t);
    return next_definition<fn>("read")(fd, buf, n);
}

extern "C" ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen)
{
    if (this_read_fails()) {
        errno = EIO;
        return -1;
    }
    using fn = ssize_t (*)(int, void *, size_t, size_t);
    return next_definition<fn>("__read_chk")(fd, buf, n, buflen);
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const char *mode = argv[1];
    fail_reads = std::strcmp(mode, "read-error") == 0;
    void *handle = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return 3;
    auto getstatus = reinterpret_cast<decltype(&fips_getstatus)>(dlsym(handle, "fips_getstatus"));
    if (getstatus == nullptr)
        return 4;
    const int32_t status = getstatus();

    if (std::strcmp(mode, "abort") == 0) {
        if (status != 0)
            std::abort();
        return 0;
    }
    if (std::strcmp(mode, "fork") == 0) {
        for (int i = 0; i < 3; ++i) {
            const pid_t pid = fork();
            if (pid < 0)
                return 5;
            if (pid == 0)
                std::exit(0);
            waitpid(pid, nullptr, 0);
        }
        std::exit(status == 0 ? 0 : 6);
    }
    if (fail_reads)
        return status == -1 ? 0 : 6;
    return 2;
}
