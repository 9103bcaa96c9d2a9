// SPDX-License-Identifier: Apache-2.0
// Keys given to aesmodule-cli: KEYHEX on the command line, a key file, or
// standard input.
#include "cli.h"
#include "hex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace cli {
namespace {

bool is_key_size(size_t bytes)
{
    return bytes == 16 || bytes == 24 || bytes == 32;
}

// The contents of a key file or of standard input: 16, 24 or 32 raw bytes,
// or hex text (white space around it allowed). A file of 32 bytes that are
// all hex digits is hex.
int decode_key_contents(const uint8_t *data, size_t len, const char *what, secret_key &key)
{
    const std::string_view all(reinterpret_cast<const char *>(data), len);
    const bool all_hex = hex_invalid_at(all) == len;
    if ((len == 16 || len == 24 || len == 32) && !(len == 32 && all_hex)) {
        key.size = len;
        std::memcpy(key.bytes, data, len);
        return exit_ok;
    }
    const size_t first = all.find_first_not_of(" \t\r\n");
    const size_t last = all.find_last_not_of(" \t\r\n");
    const std::string_view text =
        first == std::string_view::npos ? std::string_view() : all.substr(first, last - first + 1);
    if (const size_t bad = hex_invalid_at(text); bad != text.size()) {
        complain("%s: %zu bytes, neither a raw key (16, 24 or 32 bytes) nor hex: "
                 "not a hexadecimal digit at byte %zu",
                 what, len, first + bad + 1);
        return exit_usage;
    }
    if (text.size() % 2 != 0 || !is_key_size(text.size() / 2)) {
        complain("%s: %zu hex digits; a key is 32, 48 or 64 hex digits or 16, 24 or 32 raw bytes",
                 what, text.size());
        return exit_usage;
    }
    key.size = text.size() / 2;
    decode_hex(text, key.bytes);
    return exit_ok;
}

} // namespace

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
    if (!is_key_size(text.size() / 2) || text.size() % 2 != 0) {
        complain("%s: %zu hex digits; a key is 32, 48 or 64 (128, 192 or 256 bits)", what, text.size());
        return exit_usage;
    }
    key.size = text.size() / 2;
    decode_hex(text, key.bytes);
    return exit_ok;
}

int read_key(int fd, const char *what, secret_key &key)
{
    uint8_t buffer[1024];
    size_t len = 0;
    int rc = exit_ok;
    for (;;) {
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
    if (rc == exit_ok)
        rc = decode_key_contents(buffer, len, what, key);
    wipe(buffer, sizeof buffer);  // the key as read
    return rc;
}

int read_key_file(const char *path, secret_key &key)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        complain("key file %s: cannot open: %s", path, std::strerror(errno));
        return exit_usage;
    }
    const std::string what = std::string("key file ") + path;
    const int rc = read_key(fd, what.c_str(), key);
    close(fd);
    return rc;
}

} // namespace cli
