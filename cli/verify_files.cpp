// SPDX-License-Identifier: Apache-2.0
// The files that verify looks at (cli/verify_files.h).
#include "verify_files.h"

#include "digest/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace cli::verify_files {

// --- Names and links ------------------------------------------------------------------

std::string directory_of(const std::string &path)
{
    // A slash at index 0 is itself the directory, so "/a" gives "/", while "a/b" gives "a".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    // With no slash, npos + 1 wraps to 0 and the whole path is returned; a path ending in a slash
    // gives "".
    return path.substr(path.find_last_of('/') + 1);
}

std::string join(const std::string &directory, const std::string &name)
{
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

link_end follow_links(const std::string &name)
{
    link_end end;
    end.path = name;
    for (int hops = 0;; ++hops) {
        // Recorded before lstat, so a name that turns out not to exist is still listed in passed.
        end.passed.push_back(end.path);
        if (lstat(end.path.c_str(), &end.info) != 0) {
            end.error = errno;
            return end;
        }
        if (!S_ISLNK(end.info.st_mode))
            return end;
        // By now 40 links have been followed, so a 41st ends the walk; this also stops links that
        // form a circle.
        if (hops == max_links) {
            end.error = ELOOP;
            return end;
        }
        char target[PATH_MAX];
        // readlink writes no terminator, so one byte is held back for it.
        const ssize_t n = readlink(end.path.c_str(), target, sizeof target - 1);
        if (n < 0) {
            end.error = errno;
            return end;
        }
        target[n] = '\0';
        if (hops == 0)
            end.first_target = target;
        // A relative target counts from the directory of the link, not the working directory:
        // "/a/b" linking to "c" leads to "/a/c".
        end.path = target[0] == '/' ? std::string(target) : join(directory_of(end.path), target);
    }
}

// --- Reading files ----------------------------------------------------------------------

int open_regular(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // If a FIFO has replaced the file since stat, O_NONBLOCK keeps open from waiting for a writer;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A count below len means end of file, never just a short read; hash_file ends its loop on that.
ssize_t read_fully(int fd, uint8_t *buffer, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n = read(fd, buffer + got, len - got);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool hash_file(const std::string &path, uint8_t *digest)
{
    const int fd = open_regular(path);
    if (fd < 0)
        return false;
    digest_state state;
    digest_start(&state);
    // 64 KiB, a whole number of blocks, so full chunks are compressed in place without passing
    // through state.block.
    std::vector<uint8_t> chunk(512 * digest_block_size);
    for (;;) {
        const ssize_t n = read_fully(fd, chunk.data(), chunk.size());
        if (n < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        digest_update(&state, chunk.data(), static_cast<uint32_t>(n));
        // A file of exactly 64 KiB takes a second pass that reads 0 bytes, and digest_update then
        // adds nothing.
        if (static_cast<size_t>(n) < chunk.size())
            break;
    }
    close(fd);
    digest_finish(&state, digest);
    return true;
}

} // namespace cli::verify_files
