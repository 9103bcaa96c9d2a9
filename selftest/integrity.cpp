// Integrity check of the library's own file: its SHA-512 (FIPS 180-2)
// against the hexadecimal digest in the signature file beside it.
#include "selftest/selftest.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "digest/digest.h"

namespace {

constexpr char signature_suffix[] = ".sha512";
constexpr size_t suffix_length = sizeof signature_suffix - 1;

// One SHA-512 block: every chunk but the last is one whole block, which
// digest_update compresses straight from the buffer.
constexpr size_t chunk_size = digest_block_size;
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

    FILE *signature_file = fopen(name, "r");
    if (signature_file == nullptr) {
        printf("Unable to find signature file %s\n", name);
        return -3;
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

    FILE *library_file = fopen(path, "r");
    if (library_file == nullptr) {
        perror("Error while reading");
        return -2;
    }
    size_t got;
    while ((got = fread(text, 1, chunk_size, library_file)) == chunk_size)
        digest_update(&state, text, static_cast<uint32_t>(chunk_size));
    // A short read is the end only if the stream says so and saw no error;
    // perror comes before fclose, which may change errno.
    if (!feof(library_file) || ferror(library_file)) {
        perror("Error while reading");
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
