// SPDX-License-Identifier: Apache-2.0
// The files that verify looks at (cli/verify_files.h).
#include "verify_files.h"

#include "digest/digest.h"
#include "selftest/selftest.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace cli::verify_files {

// --- Names and links ------------------------------------------------------------------

std::string directory_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // For "/x" the part before the slash is empty, which join would take as no directory and so
    // make the name relative; "/" keeps it at the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
    // Without a slash, npos + 1 wraps to 0 and the whole path is returned; a path ending in a
    // slash gives "".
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
        end.passed.push_back(end.path);
        // lstat describes the link itself, where stat would skip to its end. For a dangling link,
        // path is then the missing target and error is ENOENT.
        if (lstat(end.path.c_str(), &end.info) != 0) {
            end.error = errno;
            return end;
        }
        if (!S_ISLNK(end.info.st_mode))
            return end;
        // Forty links are followed and a forty-first gives ELOOP, which also ends a cycle.
        if (hops == max_links) {
            end.error = ELOOP;
            return end;
        }
        char target[PATH_MAX];
        // readlink writes no terminator, so one byte is kept for it.
        const ssize_t n = readlink(end.path.c_str(), target, sizeof target - 1);
        if (n < 0) {
            end.error = errno;
            return end;
        }
        target[n] = '\0';
        if (hops == 0)
            end.first_target = target;
        // A relative target starts from the link's own directory: /usr/lib/a.so linking to a.so.1
        // leads to /usr/lib/a.so.1.
        end.path = target[0] == '/' ? std::string(target) : join(directory_of(end.path), target);
    }
}

// --- Reading files ----------------------------------------------------------------------

int open_regular(const std::string &path)
{
    open_outcome outcome;
    return open_regular_file(path.c_str(), &outcome);
}

ssize_t read_fully(int fd, uint8_t *buffer, size_t len)
{
    bool failed;
    // The leading :: is needed because this function's own name hides the global one.
    const size_t got = ::read_fully(fd, buffer, len, &failed);
    return failed ? -1 : static_cast<ssize_t>(got);
}

bool hash_file(const std::string &path, uint8_t *digest)
{
    const int fd = open_regular(path);
    if (fd < 0)
        return false;
    // Larger chunks than the module's: fewer reads of a large file.
    std::vector<uint8_t> chunk(512 * digest_block_size);
    const bool hashed = hash_open_file(fd, chunk.data(), chunk.size(), digest);
    // close may change errno, which the caller reads when hashing failed.
    const int error = errno;
    close(fd);
    errno = error;
    return hashed;
}

} // namespace cli::verify_files
