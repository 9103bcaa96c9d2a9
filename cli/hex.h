// SPDX-License-Identifier: Apache-2.0
// Hexadecimal text and bytes: each byte as two digits, no separators. One
// helper for the host program and the tests.
#ifndef AESMODULE_CLI_HEX_H
#define AESMODULE_CLI_HEX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// hex_digit_value, the value of one hexadecimal digit of either case (or
// -1), is the module's own, which reads signature files with it.
#include "selftest/selftest.h"

// The index of the first character of text that is not a hexadecimal digit,
// or text.size() if there is none.
size_t hex_invalid_at(std::string_view text);

// Decodes text into out, which must hold text.size() / 2 bytes. Returns
// false, with out untouched, if text has an odd length or a character that
// is not a hexadecimal digit. Allocates nothing, so it suits key material.
bool decode_hex(std::string_view text, uint8_t *out);

// Decodes text; throws std::invalid_argument, naming the position of the
// first bad digit or the odd length, on bad input.
std::vector<uint8_t> from_hex(std::string_view text);

// Lower-case, two digits a byte, no separators.
std::string to_hex(const uint8_t *bytes, size_t len);
std::string to_hex(const std::vector<uint8_t> &bytes);

// Writes the 2 * len digits of bytes to out (no terminating NUL).
void write_hex(const uint8_t *bytes, size_t len, char *out);

#endif
