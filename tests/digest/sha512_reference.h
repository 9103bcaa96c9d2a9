// SPDX-License-Identifier: Apache-2.0
// Generated test messages and their SHA-512 digests from an independent
// implementation (Python's hashlib, run on the build host).
#ifndef AESMODULE_TESTS_DIGEST_SHA512_REFERENCE_H
#define AESMODULE_TESTS_DIGEST_SHA512_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Message lengths around the padding and block boundaries: a final block
// with room for the length (0, 1, 111), the first lengths that need a second
// final block (112, 113, 127), whole blocks and one byte either side, and a
// length of several blocks with a remainder.
inline constexpr size_t boundary_lengths[] = {
    0, 1, 111, 112, 113, 127, 128, 129, 239, 240, 255, 256, 1000};

// Longest message with a reference digest.
inline constexpr size_t reference_max_length = AESMODULE_DIGEST_REFERENCE_MAX;

// The len-byte message whose byte i is (i*7 + len) & 0xFF; the same rule as
// in sha512_references.py.
std::vector<uint8_t> reference_message(size_t len);

// hashlib's SHA-512 of reference_message(len), for len up to
// reference_max_length. Fails the calling test if there is none.
std::vector<uint8_t> reference_digest(size_t len);

// The module's SHA-512 of the bytes, in one update (none when empty).
std::vector<uint8_t> sha512_once(const std::vector<uint8_t> &message);

#endif
