// Hexadecimal text to bytes and back, for test vectors.
#ifndef AESMODULE_TESTS_HEX_H
#define AESMODULE_TESTS_HEX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decodes pairs of hex digits; throws std::invalid_argument on bad input.
std::vector<uint8_t> from_hex(std::string_view text);

// Lower-case, two digits a byte, no separators.
std::string to_hex(const uint8_t *bytes, size_t len);
std::string to_hex(const std::vector<uint8_t> &bytes);

#endif
