// SPDX-License-Identifier: Apache-2.0
// Reading the library file and its signature file: regular files only, read
// whole into the caller's buffer, and a file's SHA-512 (FIPS 180-2). Shared
// by the integrity check and the host program's verify, so that both read a
// file the same way; it prints nothing, and what a failure means is the
// caller's to say.
#include "selftest/selftest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "digest/digest.h"

namespace {

// A file that is there but not a regular file: errno EISDIR for a
// directory, EINVAL for any other kind.
int not_regular(const struct stat &info, open_outcome *outcome)
{
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    *outcome = open_outcome::unusable;
    return -1;
}

} // namespace

// Only a regular file is ever read: a FIFO without a writer would block the
// read for good, and with it the loader (which holds its own lock while the
// integrity check runs, so every other thread's dlopen too); a device may act
// on being opened, or never end. So the name is looked at before it is
// opened, and the opened file is checked again, since the name may change in
// between; the open does not block (O_NONBLOCK) and gains no controlling
// terminal. The descriptor is close-on-exec, so that a child the host starts
// meanwhile does not inherit it.
//
// The files are read with read() into the caller's buffer, with no stream:
// a stream would cost an allocation, two more system calls and a second
// copy of the signature through its buffer, and each library function
// imported costs the library file (hashed at every load) its symbol, its
// relocation and its string.
int open_regular_file(const char *name, open_outcome *outcome)
{
    struct stat info;
    if (stat(name, &info) != 0) {
        *outcome = open_outcome::cannot_open;
        return -1;
    }
    if (!S_ISREG(info.st_mode))
        return not_regular(info, outcome);
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *outcome = open_outcome::cannot_open;
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return not_regular(info, outcome);
    }
    *outcome = open_outcome::opened;
    return fd;
}

size_t read_fully(int fd, uint8_t *buffer, size_t len, bool *failed)
{
    size_t got = 0;
    *failed = false;
    while (got < len) {
        const ssize_t n = read(fd, buffer + got, len - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            *failed = true;
            break;
        }
    }
    return got;
}

bool hash_open_file(int fd, uint8_t *buffer, size_t buffer_size, uint8_t *digest)
{
    digest_state state;
    digest_start(&state);
    // Each read goes from the file straight into the buffer; every chunk but
    // the last is whole blocks, compressed from there without a copy. A
    // short chunk is the end only if no read failed.
    bool failed;
    size_t got;
    while ((got = read_fully(fd, buffer, buffer_size, &failed)) == buffer_size)
        digest_update(&state, buffer, static_cast<uint32_t>(buffer_size));
    if (failed)
        return false;
    digest_update(&state, buffer, static_cast<uint32_t>(got));
    digest_finish(&state, digest);
    return true;
}
