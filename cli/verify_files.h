// SPDX-License-Identifier: Apache-2.0
// The files that verify looks at: names, symbolic links followed one by
// one, regular files opened as the module opens them, and a file's SHA-512
// by the module's own digest code. For cli/verify.cpp.
#ifndef AESMODULE_CLI_VERIFY_FILES_H
#define AESMODULE_CLI_VERIFY_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli::verify_files {

// As many links as the kernel follows in one path name (MAXSYMLINKS).
constexpr int max_links = 40;

// The directory part of path: "" for a bare name, "/" for the root.
std::string directory_of(const std::string &path);
// The last part of path.
std::string name_of(const std::string &path);
// directory and name joined by one slash ("" joins nothing).
std::string join(const std::string &directory, const std::string &name);
// "a regular file", "a directory", "a FIFO" ... for a file mode.
const char *kind_of(mode_t mode);

// Where a name leads once its symbolic links are followed, one by one, so
// that the names stay as a host sees them (the directories are not
// resolved).
struct link_end {
    std::string path;          // the last name reached
    std::vector<std::string> passed;  // the names on the way, path included
    std::string first_target;  // what the name itself links to; empty if no link
    int error = 0;             // 0, or why path cannot be reached (ENOENT: it does not exist)
    struct stat info {};       // lstat of path, when error is 0
};

link_end follow_links(const std::string &name);

// Opens a regular file for reading with the module's own reader
// (open_regular_file): the name is looked at first, so that a FIFO (which
// would block the read) or a device is never opened, and the opened file is
// checked again in case the name changed in between. -1 with errno set
// otherwise: EISDIR for a directory, EINVAL for any other kind of file.
int open_regular(const std::string &path);

// Reads until len bytes are in buffer or the file ends. -1 with errno set
// if a read fails.
ssize_t read_fully(int fd, uint8_t *buffer, size_t len);

// The SHA-512 of the file at path, read and hashed by the module's reader
// and digest code. false with errno set if the file cannot be opened or
// read.
bool hash_file(const std::string &path, uint8_t *digest);

} // namespace cli::verify_files

#endif
