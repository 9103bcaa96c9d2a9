// SPDX-License-Identifier: Apache-2.0
// Output files that are either complete or not there: a regular file is
// written beside its target and renamed over it when complete.
#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace cli {
namespace {

// The mode a file created now gets: rw for everyone, less the umask.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

output_file::~output_file()
{
    discard();
}

bool output_file::open(const char *path, int input_fd, const char *input_name)
{
    if (std::string_view(path) == "-") {
        file_ = stdout;
        name_ = "standard output";
        return true;
    }
    name_ = path;
    // Opened without O_CREAT and O_TRUNC: this learns what the path names
    // (following symbolic links) and that it may be written, and changes
    // nothing.
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        complain("cannot open %s for writing: %s", path, std::strerror(errno));
        return false;
    }
    mode_t mode = new_file_mode();
    if (fd >= 0) {
        struct stat out_stat {};
        struct stat in_stat {};
        if (fstat(fd, &out_stat) != 0) {
            complain("cannot open %s for writing: %s", path, std::strerror(errno));
            ::close(fd);
            return false;
        }
        // A terminal or /dev/null may well be both; any other file would be
        // destroyed while it is read.
        if (input_fd >= 0 && fstat(input_fd, &in_stat) == 0 && in_stat.st_dev == out_stat.st_dev &&
            in_stat.st_ino == out_stat.st_ino && !S_ISCHR(out_stat.st_mode)) {
            complain("--out %s is the same file as %s; nothing written", path, input_name);
            ::close(fd);
            return false;
        }
        if (!S_ISREG(out_stat.st_mode)) {
            // Replacing a device with a regular file would be worse than
            // a half-written stream (and the tests run as root).
            file_ = fdopen(fd, "wb");
            if (file_ == nullptr) {
                complain("cannot open %s for writing: %s", path, std::strerror(errno));
                ::close(fd);
                return false;
            }
            in_place_ = true;
            return true;
        }
        ::close(fd);
        char real[PATH_MAX];
        if (realpath(path, real) == nullptr) {
            complain("cannot open %s for writing: %s", path, std::strerror(errno));
            return false;
        }
        target_ = real;
        mode = static_cast<mode_t>(out_stat.st_mode & 07777);
    } else {
        struct stat link_stat {};
        if (lstat(path, &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
            complain("cannot open %s for writing: a symbolic link to a file that does not exist", path);
            return false;
        }
        target_ = path;
    }

    const size_t slash = target_.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    temporary_ = directory + "." + base + ".XXXXXX";
    const int temporary_fd = mkostemp(temporary_.data(), O_CLOEXEC);
    if (temporary_fd < 0) {
        complain("cannot open %s for writing: %s", path, std::strerror(errno));
        temporary_.clear();
        return false;
    }
    if (fchmod(temporary_fd, mode) != 0 || (file_ = fdopen(temporary_fd, "wb")) == nullptr) {
        complain("cannot open %s for writing: %s", path, std::strerror(errno));
        ::close(temporary_fd);
        discard();
        return false;
    }
    // Past a file-size limit, a failed write that is cleaned up rather than
    // the end of the program with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

bool output_file::write(const void *data, size_t len)
{
    if (len != 0 && std::fwrite(data, 1, len, file_) != len) {
        report_write_error(errno);
        return false;
    }
    return true;
}

void output_file::report_write_error(int error)
{
    complain("cannot write %s: %s", name_.c_str(), std::strerror(error));
}

bool output_file::commit()
{
    if (std::fflush(file_) != 0) {
        report_write_error(errno);
        return false;
    }
    if (file_ == stdout)
        return true;
    // On disk before the rename, so that a crash leaves the old file or the
    // whole new one.
    if (!in_place_ && fsync(fileno(file_)) != 0) {
        report_write_error(errno);
        return false;
    }
    FILE *file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        report_write_error(errno);
        discard();
        return false;
    }
    if (in_place_)
        return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        complain("cannot write %s: cannot rename %s over it: %s", name_.c_str(), temporary_.c_str(),
                 std::strerror(errno));
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void output_file::discard()
{
    if (file_ != nullptr && file_ != stdout)
        std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}

} // namespace cli
