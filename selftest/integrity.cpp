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

// The library file is read in chunks of 32 SHA-512 blocks (4 KiB): every
// chunk but the last is whole blocks, which digest_update compresses
// straight from the buffer, and each chunk costs one read of the file.
constexpr size_t chunk_size = 32 * digest_block_size;
constexpr size_t signature_digits = 2 * digest_size;
// The signature text is read into the chunk buffer.
static_assert(chunk_size >= signature_digits, "the chunk buffer must hold the signature text");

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
FILE *not_regular(const struct stat &info, open_outcome *outcome)
{
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    *outcome = open_outcome::unusable;
    return nullptr;
}

// Opens a file that must be a regular file, as a stream for reading.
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
// Returns the stream, or null with errno set and the reason in *outcome:
// cannot_open when the file is missing or cannot be opened, unusable when
// it is not a regular file or no stream could be made for it.
FILE *open_regular_file(const char *name, open_outcome *outcome)
{
    struct stat info;
    if (stat(name, &info) != 0) {
        *outcome = open_outcome::cannot_open;
        return nullptr;
    }
    if (!S_ISREG(info.st_mode))
        return not_regular(info, outcome);
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *outcome = open_outcome::cannot_open;
        return nullptr;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return not_regular(info, outcome);
    }
    FILE *stream = fdopen(fd, "r");
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
        *outcome = open_outcome::unusable;
        return nullptr;
    }
    *outcome = open_outcome::opened;
    return stream;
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
    // ".sha512" appended. A name that cannot fit a path buffer cannot be
    // opened either.
    char name[PATH_MAX];
    const size_t path_length = strlen(path);
    if (path_length > sizeof name - suffix_length - 1) {
        printf("Unable to find signature file %s%s\n", path, signature_suffix);
        return -3;
    }
    memcpy(name, path, path_length);
    memcpy(name + path_length, signature_suffix, sizeof signature_suffix);

    open_outcome outcome;
    FILE *signature_file = open_regular_file(name, &outcome);
    if (outcome == open_outcome::cannot_open) {
        printf("Unable to find signature file %s\n", name);
        return -3;
    }
    if (outcome == open_outcome::unusable) {
        puts("Unable to extract valid signature from file");
        return -1;
    }
    // One read, then the file is closed before anything is decoded. A read
    // error simply leaves too few bytes, which makes the signature invalid.
    uint8_t text[chunk_size];
    const size_t signature_length = fread(text, 1, signature_digits, signature_file);
    fclose(signature_file);

    uint8_t signature[digest_size];
    if (!decode_signature(text, signature_length, signature)) {
        puts("Unable to extract valid signature from file");
        return -1;
    }

    digest_state state;
    digest_start(&state);

    FILE *library_file = open_regular_file(path, &outcome);
    if (library_file == nullptr) {
        report_read_error();
        return -2;
    }
    // No stream buffer: each read goes from the file straight into text,
    // with no second copy and no buffer allocated for the stream.
    setvbuf(library_file, nullptr, _IONBF, 0);
    size_t got;
    while ((got = fread(text, 1, chunk_size, library_file)) == chunk_size)
        digest_update(&state, text, static_cast<uint32_t>(chunk_size));
    // A short read is the end only if the stream says so and saw no error;
    // perror comes before fclose, which may change errno.
    if (!feof(library_file) || ferror(library_file)) {
        report_read_error();
        fclose(library_file);
        return -2;
    }
    digest_update(&state, text, static_cast<uint32_t>(got));
    uint8_t computed[digest_size] = {};
    digest_finish(&state, computed);
    fclose(library_file);

    printf("Comparing signatures... ");
    if (memcmp(signature, computed, digest_size) == 0) {
        puts("OK");
        return 1;
    }
    puts("FAIL");
    return 0;
}
