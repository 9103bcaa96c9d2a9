// SPDX-License-Identifier: Apache-2.0
// Integrity check of the library's own file: its SHA-512 (FIPS 180-2)
// against the hexadecimal digest in the signature file beside it.
#include "selftest/selftest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "digest/digest.h"

namespace {

constexpr char signature_suffix[] = ".sha512";
constexpr size_t suffix_length = sizeof signature_suffix - 1;

// The library file is read in chunks of 64 SHA-512 blocks (8 KiB): every
// chunk but the last is whole blocks, which digest_update compresses
// straight from the buffer, and each chunk costs one read of the file.
constexpr size_t chunk_size = 64 * digest_block_size;
constexpr size_t signature_digits = 2 * digest_size;
// One buffer serves in turn for the signature file's name (a name that
// cannot fit a path buffer cannot be opened either), the signature text and
// every chunk of the library file.
static_assert(chunk_size >= PATH_MAX, "the buffer must hold a path");
constexpr size_t longest_path = PATH_MAX - suffix_length - 1;

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes the first 128 bytes of text, high digit first, into 64 bytes.
// Returns false when fewer than 128 bytes were read or one of them is not a
// hexadecimal digit.
bool decode_signature(const uint8_t *text, size_t len, uint8_t *signature)
{
    if (len < signature_digits)
        return false;
    for (size_t k = 0; k < signature_digits; ++k) {
        const int value = hex_digit_value(text[k]);
        if (value < 0)
            return false;
        if (k % 2 == 0)
            signature[k / 2] = static_cast<uint8_t>(value << 4);
        else
            signature[k / 2] = static_cast<uint8_t>(signature[k / 2] | value);
    }
    return true;
}

enum class open_outcome { opened, cannot_open, unusable };

// A file that is there but not a regular file: errno EISDIR for a
// directory, EINVAL for any other kind.
int not_regular(const struct stat &info, open_outcome *outcome)
{
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    *outcome = open_outcome::unusable;
    return -1;
}

// Opens a file that must be a regular file, for reading.
//
// Only a regular file is ever read: a FIFO without a writer would block the
// read for good, and with it the loader (which holds its own lock while this
// runs, so every other thread's dlopen too); a device may act on being
// opened, or never end. So the name is looked at before it is opened, and
// the opened file is checked again, since the name may change in between;
// the open does not block (O_NONBLOCK) and gains no controlling terminal.
// The descriptor is close-on-exec, so that a child the host starts during
// start-up does not inherit it.
//
// The files are read with read() into the caller's buffer, with no stream:
// a stream would cost an allocation, two more system calls and a second
// copy of the signature through its buffer, and each library function
// imported costs the library file (hashed at every load) its symbol, its
// relocation and its string.
//
// Returns the descriptor, or -1 with errno set and the reason in *outcome:
// cannot_open when the file is missing or cannot be opened, unusable when
// it is not a regular file.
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

// Reads until len bytes are in buffer, the file ends or a read fails, as
// fread does (a read interrupted by a signal is repeated). Returns the
// number of bytes read; *failed tells a failed read from the end of the
// file, and errno is the read's.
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

// Reports an error of the library file on standard error. Standard output
// is flushed first, so that where both streams go to one pipe or file the
// lines printed before the error come before it; errno survives the flush.
void report_read_error()
{
    const int error = errno;
    fflush(stdout);
    errno = error;
    perror("Error while reading");
}

} // namespace

int verify_library_file(const char *path)
{
    if (path == nullptr) {
        printf("Unable to find signature file (library path unknown)\n");
        return -3;
    }

    // The signature file sits beside the library under its whole name with
    // ".sha512" appended.
    uint8_t buffer[chunk_size];
    char *const name = reinterpret_cast<char *>(buffer);
    size_t path_length = 0;
    for (; path_length <= longest_path && path[path_length] != '\0'; ++path_length)
        name[path_length] = path[path_length];
    // The message names the file as path and suffix, whether or not the
    // name fitted (one format for both).
    if (path_length > longest_path) {
        printf("Unable to find signature file %s%s\n", path, signature_suffix);
        return -3;
    }
    memcpy(name + path_length, signature_suffix, sizeof signature_suffix);

    open_outcome outcome;
    const int signature_file = open_regular_file(name, &outcome);
    if (outcome == open_outcome::cannot_open) {
        printf("Unable to find signature file %s%s\n", path, signature_suffix);
        return -3;
    }
    if (outcome == open_outcome::unusable) {
        puts("Unable to extract valid signature from file");
        return -1;
    }
    // At most 128 bytes are read, then the file is closed before anything
    // is decoded. A read error simply leaves too few bytes, which makes the
    // signature invalid.
    uint8_t *const text = buffer;
    bool failed;
    const size_t signature_length = read_fully(signature_file, text, signature_digits, &failed);
    close(signature_file);

    uint8_t signature[digest_size];
    if (!decode_signature(text, signature_length, signature)) {
        puts("Unable to extract valid signature from file");
        return -1;
    }

    digest_state state;
    digest_start(&state);

    const int library_file = open_regular_file(path, &outcome);
    if (library_file < 0) {
        report_read_error();
        return -2;
    }
    // Each read goes from the file straight into text; every chunk but the
    // last is whole blocks, compressed from there without a copy.
    size_t got;
    while ((got = read_fully(library_file, text, chunk_size, &failed)) == chunk_size)
        digest_update(&state, text, static_cast<uint32_t>(chunk_size));
    // A short chunk is the end only if no read failed; perror comes before
    // close, which may change errno.
    if (failed) {
        report_read_error();
        close(library_file);
        return -2;
    }
    digest_update(&state, text, static_cast<uint32_t>(got));
    uint8_t computed[digest_size] = {};
    digest_finish(&state, computed);
    close(library_file);

    printf("Comparing signatures... ");
    if (same_bytes(signature, computed, digest_size)) {
        puts("OK");
        return 1;
    }
    puts("FAIL");
    return 0;
}
