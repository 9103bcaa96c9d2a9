// SPDX-License-Identifier: Apache-2.0
// Integrity check of the library's own file: its SHA-512 (FIPS 180-2)
// against the hexadecimal digest in the signature file beside it.
#include "selftest/selftest.h"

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

// Static, not on the stack: a host may load the library from a thread with
// the smallest stack there is (PTHREAD_STACK_MIN, 16 KiB on x86-64 and
// 32-bit ARM), beneath the loader's own frames. The file's bytes are no
// secret, and the check runs only at start-up, under the loader's lock and
// the module's, so no two calls ever share it.
uint8_t file_buffer[chunk_size];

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
    char *const name = reinterpret_cast<char *>(file_buffer);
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
    uint8_t *const text = file_buffer;
    bool failed;
    const size_t signature_length = read_fully(signature_file, text, signature_digits, &failed);
    close(signature_file);

    uint8_t signature[digest_size];
    if (!decode_signature(text, signature_length, signature)) {
        puts("Unable to extract valid signature from file");
        return -1;
    }

    const int library_file = open_regular_file(path, &outcome);
    if (library_file < 0) {
        report_read_error();
        return -2;
    }
    // perror comes before close, which may change errno.
    uint8_t computed[digest_size] = {};
    if (!hash_open_file(library_file, file_buffer, chunk_size, computed)) {
        report_read_error();
        close(library_file);
        return -2;
    }
    close(library_file);

    printf("Comparing signatures... ");
    if (same_bytes(signature, computed, digest_size)) {
        puts("OK");
        return 1;
    }
    puts("FAIL");
    return 0;
}
