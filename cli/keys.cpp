// SPDX-License-Identifier: Apache-2.0
// Keys given to aesmodule-cli: KEYHEX on the command line, a key file, or
// standard input.
#include "cli.h"
#include "hex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace cli {
namespace {

// Turns hex text or raw input into a secret_key, reporting bad input through complain and
// exit_usage. A file goes from read_key_file to read_key, which collects the input in a stack
// buffer up to its end, has decode_key_contents choose between hex and raw, and then wipes the
// buffer. Text already in memory goes to decode_key_hex, which accepts no surrounding white space.
// Both paths set key.size before decoding into key.bytes, and the key's destructor clears them.
bool is_key_size(size_t bytes)
{
    return bytes == 16 || bytes == 24 || bytes == 32;
}

bool is_hex_key_length(size_t digits)
{
    return digits == 32 || digits == 48 || digits == 64;
}

// Whether every byte is printable ASCII or white space: text, which is
// read as hex unless --key-format raw says otherwise. A random raw key is
// text with a probability of about 3e-7 (16 bytes) to 1e-13 (32 bytes):
// such a key is refused, never taken for another.
bool is_text(std::string_view bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 || byte > 0x7e) && std::string_view("\t\n\v\f\r").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// "'O'", or "byte 0x07" for a character that does not print.
std::string character_named(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7e)
        return std::string("'") + c + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02x", byte);
    return text;
}

// The contents of a key file or of standard input, by the rule of
// read_key.
int decode_key_contents(const uint8_t *data, size_t len, const char *what, key_encoding encoding,
                        secret_key &key)
{
    const std::string_view all(reinterpret_cast<const char *>(data), len);
    const char *const space = " \t\r\n\v\f";
    const size_t first = all.find_first_not_of(space);
    const size_t last = all.find_last_not_of(space);
    const std::string_view text =
        first == std::string_view::npos ? std::string_view() : all.substr(first, last - first + 1);
    const size_t bad = hex_invalid_at(text);
    const bool hex_text = bad == text.size();
    const bool text_only = is_text(all);
    if (encoding == key_encoding::raw || (encoding == key_encoding::either && !text_only)) {
        if (!is_key_size(len)) {
            if (encoding == key_encoding::raw)
                complain("%s: %zu bytes; a raw key (--key-format raw) is exactly 16, 24 or 32 bytes", what, len);
            else
                complain("%s: %zu bytes, neither a raw key (16, 24 or 32 bytes) nor hex: "
                         "not a hexadecimal digit at byte %zu (%s)",
                         what, len, first + bad + 1, character_named(text[bad]).c_str());
            return exit_usage;
        }
        key.size = len;
        std::memcpy(key.bytes, data, len);
        return exit_ok;
    }
    if (!hex_text) {
        if (encoding == key_encoding::hex)
            complain("%s: not hex (--key-format hex): not a hexadecimal digit at byte %zu (%s)", what,
                     first + bad + 1, character_named(text[bad]).c_str());
        else
            complain("%s: text that is not a hex key: not a hexadecimal digit at byte %zu (%s); "
                     "for a raw key of printable bytes, give --key-format raw",
                     what, first + bad + 1, character_named(text[bad]).c_str());
        return exit_usage;
    }
    if (!is_hex_key_length(text.size())) {
        // A file of 16, 24 or 32 bytes may have been meant as a raw key.
        const bool raw_size = encoding == key_encoding::either && is_key_size(len);
        complain("%s: %zu hex digits; a key in hex is 32, 48 or 64 digits (128, 192 or 256 bits)%s",
                 what, text.size(), raw_size ? "; for its bytes as a raw key, give --key-format raw" : "");
        return exit_usage;
    }
    key.size = text.size() / 2;
    if (!decode_hex(text, key.bytes)) {
        complain("%s: not hex", what);
        return exit_usage;
    }
    return exit_ok;
}

} // namespace

// Clears the whole array whatever size says, so a shorter key needs no separate case.
secret_key::~secret_key()
{
    wipe(bytes, sizeof bytes);
}

int decode_key_hex(std::string_view text, const char *what, secret_key &key)
{
    if (const size_t bad = hex_invalid_at(text); bad != text.size()) {
        complain("%s: not a hexadecimal digit at position %zu", what, bad + 1);
        return exit_usage;
    }
    // The division rounds down, so 33 digits would pass as 16 bytes without the test for an odd
    // length.
    if (!is_key_size(text.size() / 2) || text.size() % 2 != 0) {
        complain("%s: %zu hex digits; a key is 32, 48 or 64 (128, 192 or 256 bits)", what, text.size());
        return exit_usage;
    }
    key.size = text.size() / 2;
    if (!decode_hex(text, key.bytes)) {
        complain("%s: not hex", what);
        return exit_usage;
    }
    return exit_ok;
}

int read_key(int fd, const char *what, key_encoding encoding, secret_key &key)
{
    uint8_t buffer[1024];
    size_t len = 0;
    int rc = exit_ok;
    for (;;) {
        // Tested before each read: with a full buffer, read would be asked for 0 bytes, return 0
        // and pass for the end of the input.
        if (len == sizeof buffer) {
            complain("%s: too long for a key (more than %zu bytes)", what, sizeof buffer);
            rc = exit_usage;
            break;
        }
        const ssize_t n = read(fd, buffer + len, sizeof buffer - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            complain("%s: cannot read: %s", what, std::strerror(errno));
            rc = exit_usage;
            break;
        }
        if (n == 0)
            break;
        len += static_cast<size_t>(n);
    }
    // A failed read leaves the loop by break rather than return, so that the wipe below still runs
    // on what had arrived.
    if (rc == exit_ok)
        rc = decode_key_contents(buffer, len, what, encoding, key);
    wipe(buffer, sizeof buffer);  // the key as read
    return rc;
}

int read_key_file(const char *path, key_encoding encoding, secret_key &key)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        complain("key file %s: cannot open: %s", path, std::strerror(errno));
        return exit_usage;
    }
    const std::string what = std::string("key file ") + path;
    const int rc = read_key(fd, what.c_str(), encoding, key);
    // read_key leaves its descriptor open, so the one opened here is closed here, after success
    // and failure alike.
    close(fd);
    return rc;
}

} // namespace cli
