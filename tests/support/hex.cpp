/*
 * Turns hex text into bytes and back; decoding takes either letter case and throws on an odd
 * length or a stray character, while encoding writes lower case only, so capitals do not survive a
 * round trip.
 */
#include "support/hex.h"

#include <stdexcept>

namespace {

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

} // namespace

std::vector<uint8_t> from_hex(std::string_view text)
{
    if (text.size() % 2 != 0)
        throw std::invalid_argument("odd number of hex digits");
    std::vector<uint8_t> bytes(text.size() / 2);
    // The first digit of a pair is the high half: "a5" gives 10 << 4 | 5 = 165.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(digit_value(text[2 * i]) << 4 | digit_value(text[2 * i + 1]));
    return bytes;
}

std::string to_hex(const uint8_t *bytes, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * len);
    for (size_t i = 0; i < len; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string to_hex(const std::vector<uint8_t> &bytes)
{
    return to_hex(bytes.data(), bytes.size());
}
