// SPDX-License-Identifier: Apache-2.0
// Output files that are either complete or not there: a regular file is
// written beside its target and renamed over it when complete, and the
// file written until then is removed on an error and on the signals that
// end a program from its terminal or by a plain kill.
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

// --- The temporary file and the signals that end the program -----------------

// The signals after which the temporary file is removed: Ctrl-C, a plain
// kill, a closed terminal, a reader that went away.
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary file being written, for the handler: one at a time (a
// command writes one output). Set and cleared with the signals held.
char pending_temporary[PATH_MAX];
volatile sig_atomic_t temporary_pending = 0;

extern "C" void remove_temporary_and_end(int signal_number)
{
    if (temporary_pending != 0)
        unlink(pending_temporary);
    // Then the signal's own end of the program, with its usual status:
    // the default action, and the signal unblocked and raised again. Only
    // async-signal-safe calls: sigaction, not signal.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

// Installs the handler for each cleanup signal that is not ignored (a
// signal ignored by whoever started the program, as nohup ignores SIGHUP,
// stays ignored).
void install_cleanup_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal_number : cleanup_signals) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_end;
        sigemptyset(&action.sa_mask);
        for (const int other : cleanup_signals)
            sigaddset(&action.sa_mask, other);
        sigaction(signal_number, &action, nullptr);
    }
}

// The cleanup signals held back while it lives: the temporary file's name
// and the file itself change together.
class signals_held {
public:
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal_number : cleanup_signals)
            sigaddset(&set, signal_number);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    signals_held(const signals_held &) = delete;
    signals_held &operator=(const signals_held &) = delete;
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// --- What a path names ---------------------------------------------------------------

// The mode a file created now gets: rw for everyone, less the umask.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Whether in and out are the same file, which writing out would destroy
// while it is read. A terminal or /dev/null may well be both.
bool same_file(const struct stat &in, const struct stat &out)
{
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino && !S_ISCHR(out.st_mode);
}

// The first source that is the file out, or null.
const output_source *source_named_by(const struct stat &out, std::initializer_list<output_source> sources)
{
    for (const output_source &source : sources) {
        struct stat in {};
        if (source.fd >= 0 && fstat(source.fd, &in) == 0 && same_file(in, out))
            return &source;
    }
    return nullptr;
}

// Whether out is the file that standard error writes to.
bool is_standard_error(const struct stat &out)
{
    struct stat error_stat {};
    return fstat(STDERR_FILENO, &error_stat) == 0 && error_stat.st_dev == out.st_dev &&
           error_stat.st_ino == out.st_ino;
}

} // namespace

int output_descriptor(const char *path)
{
    const std::string_view name(path);
    if (name == "-" || name == "/dev/stdout")
        return STDOUT_FILENO;
    if (name == "/dev/stderr")
        return STDERR_FILENO;
    const std::string_view prefix = "/dev/fd/";
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size() ||
        name.size() > prefix.size() + 6)
        return -1;
    int fd = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        fd = 10 * fd + (c - '0');
    }
    return fd;
}

output_file::~output_file()
{
    discard();
}

bool output_file::refuse_if_source(const struct stat &out, std::initializer_list<output_source> sources)
{
    if (const output_source *source = source_named_by(out, sources)) {
        complain("--out %s is the same file as %s; nothing written", name_.c_str(), source->name);
        return true;
    }
    return false;
}

bool output_file::open_descriptor(int fd, std::initializer_list<output_source> sources)
{
    name_ = fd == STDOUT_FILENO ? "standard output" : fd == STDERR_FILENO ? "standard error" : name_;
    const int flags = fcntl(fd, F_GETFL);
    struct stat out {};
    if (flags < 0 || fstat(fd, &out) != 0) {
        complain("cannot write %s: %s", name_.c_str(), std::strerror(errno));
        return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        complain("cannot write %s: the descriptor is open for reading only", name_.c_str());
        return false;
    }
    // A regular file that is also an input would grow as it is read.
    if (S_ISREG(out.st_mode) && refuse_if_source(out, sources))
        return false;
    to_standard_error_ = is_standard_error(out);
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
        file_ = fd == STDOUT_FILENO ? stdout : stderr;
        return true;
    }
    // A copy of the descriptor, so that closing the stream leaves it be.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0 || (file_ = fdopen(copy, "wb")) == nullptr) {
        complain("cannot write %s: %s", name_.c_str(), std::strerror(errno));
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    owns_file_ = true;
    return true;
}

bool output_file::open_in_place(int fd, const struct stat &out)
{
    // Replacing a device with a regular file would be worse than a
    // half-written stream (and the tests run as root).
    to_standard_error_ = is_standard_error(out);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        complain("cannot open %s for writing: %s", name_.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    owns_file_ = true;
    return true;
}

bool output_file::choose_replaced_file(const struct stat &out)
{
    // A file known by several names keeps them only if written in place,
    // and a file written in place is half-written after an error.
    if (out.st_nlink > 1) {
        complain("--out %s has %ju hard links: replacing it would break them, and writing it in place "
                 "would leave it half-written after an error; nothing written (write another file, then "
                 "copy it over this one)",
                 name_.c_str(), static_cast<uintmax_t>(out.st_nlink));
        return false;
    }
    char real[PATH_MAX];
    if (realpath(name_.c_str(), real) == nullptr) {
        complain("cannot open %s for writing: %s", name_.c_str(), std::strerror(errno));
        return false;
    }
    target_ = real;
    replaced_ = out;
    replacing_ = true;
    return true;
}

bool output_file::keep_owner(int fd)
{
    struct stat now {};
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == replaced_.st_uid && now.st_gid == replaced_.st_gid)
        return true;
    // Root may keep both; a user may keep a group it belongs to.
    if (fchown(fd, replaced_.st_uid, replaced_.st_gid) == 0)
        return true;
    if (now.st_gid != replaced_.st_gid)
        (void)fchown(fd, static_cast<uid_t>(-1), replaced_.st_gid);
    if (fstat(fd, &now) != 0)
        return false;
    if (now.st_uid != replaced_.st_uid || now.st_gid != replaced_.st_gid)
        warn("--out %s: the new file belongs to uid %ju, gid %ju, not to uid %ju, gid %ju as the one it "
             "replaces (only root may give a file away)",
             name_.c_str(), static_cast<uintmax_t>(now.st_uid), static_cast<uintmax_t>(now.st_gid),
             static_cast<uintmax_t>(replaced_.st_uid), static_cast<uintmax_t>(replaced_.st_gid));
    return true;
}

bool output_file::create_temporary()
{
    const size_t slash = target_.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temporary = directory + "." + base + ".XXXXXX";
    if (temporary.size() >= sizeof pending_temporary) {
        complain("cannot open %s for writing: %s", name_.c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    install_cleanup_handlers();
    int fd;
    {
        const signals_held held;
        fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            complain("cannot open %s for writing: %s", name_.c_str(), std::strerror(errno));
            return false;
        }
        temporary_ = temporary;
        std::memcpy(pending_temporary, temporary_.c_str(), temporary_.size() + 1);
        temporary_pending = 1;
    }
    // The owner first: a change of owner clears the set-user-ID and
    // set-group-ID bits that the mode may then give back.
    const mode_t mode = replacing_ ? static_cast<mode_t>(replaced_.st_mode & 07777) : new_file_mode();
    if ((replacing_ && !keep_owner(fd)) || fchmod(fd, mode) != 0 || (file_ = fdopen(fd, "wb")) == nullptr) {
        complain("cannot open %s for writing: %s", name_.c_str(), std::strerror(errno));
        ::close(fd);
        discard();
        return false;
    }
    owns_file_ = true;
    // Past a file-size limit, a failed write that is cleaned up rather than
    // the end of the program with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

bool output_file::open(const char *path, std::initializer_list<output_source> sources)
{
    name_ = path;
    if (const int fd = output_descriptor(path); fd >= 0)
        return open_descriptor(fd, sources);
    // Opened without O_CREAT and O_TRUNC: this learns what the path names
    // (following symbolic links) and that it may be written, and changes
    // nothing.
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        complain("cannot open %s for writing: %s", path, std::strerror(errno));
        return false;
    }
    if (fd < 0) {
        struct stat link_stat {};
        if (lstat(path, &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
            complain("cannot open %s for writing: a symbolic link to a file that does not exist", path);
            return false;
        }
        target_ = path;
        return create_temporary();
    }
    struct stat out {};
    if (fstat(fd, &out) != 0) {
        complain("cannot open %s for writing: %s", path, std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (refuse_if_source(out, sources)) {
        ::close(fd);
        return false;
    }
    if (!S_ISREG(out.st_mode))
        return open_in_place(fd, out);
    ::close(fd);
    return choose_replaced_file(out) && create_temporary();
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
    if (!owns_file_)
        return true;
    // On disk before the rename, so that a crash leaves the old file or the
    // whole new one.
    if (!temporary_.empty() && fsync(fileno(file_)) != 0) {
        report_write_error(errno);
        return false;
    }
    FILE *file = file_;
    file_ = nullptr;
    owns_file_ = false;
    if (std::fclose(file) != 0) {
        report_write_error(errno);
        discard();
        return false;
    }
    if (temporary_.empty())
        return true;
    const signals_held held;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        complain("cannot write %s: cannot rename %s over it: %s", name_.c_str(), temporary_.c_str(),
                 std::strerror(errno));
        discard();
        return false;
    }
    temporary_pending = 0;
    temporary_.clear();
    return true;
}

void output_file::discard()
{
    if (owns_file_)
        std::fclose(file_);
    file_ = nullptr;
    owns_file_ = false;
    if (temporary_.empty())
        return;
    const signals_held held;
    unlink(temporary_.c_str());
    temporary_pending = 0;
    temporary_.clear();
}

} // namespace cli
