// SPDX-License-Identifier: Apache-2.0
#include "hex.h"

#include <stdexcept>

// Converts bytes to hexadecimal text and back through two shared primitives: hex_invalid_at checks
// the input of both decoders, with from_hex turning its index into an exception before decode_hex
// fills the buffer, and write_hex produces the digits for both forms of to_hex.
size_t hex_invalid_at(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (hex_digit_value(static_cast<uint8_t>(text[i])) < 0)
            return i;
    return text.size();
}

bool decode_hex(std::string_view text, uint8_t *out)
{
    // The whole text is checked before the first write, which is what keeps out untouched on
    // failure. Empty text passes and writes nothing.
    if (text.size() % 2 != 0 || hex_invalid_at(text) != text.size())
        return false;
    for (size_t i = 0; i < text.size() / 2; ++i)
        out[i] = static_cast<uint8_t>(hex_digit_value(static_cast<uint8_t>(text[2 * i])) << 4 |
                                      hex_digit_value(static_cast<uint8_t>(text[2 * i + 1])));
    return true;
}

std::vector<uint8_t> from_hex(std::string_view text)
{
    if (const size_t bad = hex_invalid_at(text); bad != text.size())
        throw std::invalid_argument("not a hex digit at position " + std::to_string(bad) + ": '" +
                                    std::string(1, text[bad]) + "'");
    if (text.size() % 2 != 0)
        throw std::invalid_argument("odd number of hex digits");
    std::vector<uint8_t> bytes(text.size() / 2);
    // The result needs no test: both reasons for decode_hex to fail have thrown above.
    decode_hex(text, bytes.data());
    return bytes;
}

void write_hex(const uint8_t *bytes, size_t len, char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < len; ++i) {
        // High nibble first: 0xa7 gives digits[10] and then digits[7], "a7".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
}

std::string to_hex(const uint8_t *bytes, size_t len)
{
    std::string text(2 * len, '\0');
    write_hex(bytes, len, text.data());
    return text;
}

std::string to_hex(const std::vector<uint8_t> &bytes)
{
    return to_hex(bytes.data(), bytes.size());
}
