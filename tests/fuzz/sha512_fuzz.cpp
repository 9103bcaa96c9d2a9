// SPDX-License-Identifier: Apache-2.0
// Fuzz target: SHA-512 fed in arbitrary pieces. The first byte of the input
// gives the number of pieces (up to 15) and the next ones their lengths; the
// rest is the message. Oracles: the same message in one update, and
// OpenSSL's SHA-512 of it.
#include "digest/digest.h"

#include "fuzz_support.h"

#include <openssl/evp.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    input_cursor in{data, size};
    const size_t pieces = in.byte() % 16;
    size_t lengths[16];
    for (size_t i = 0; i < pieces; ++i) {
        // Lengths up to 2 * 255, so that pieces span and straddle blocks.
        const uint8_t b = in.byte();
        lengths[i] = static_cast<size_t>(b & 0x7F) << (b >> 7);
    }
    const uint8_t *message = in.data;
    const size_t message_len = in.size;

    digest_state whole;
    uint8_t whole_digest[digest_size];
    check(digest_start(&whole) == 1, "digest_start");
    check(digest_update(&whole, message, static_cast<uint32_t>(message_len)) == 1, "one update");
    check(digest_finish(&whole, whole_digest) == 1, "finish after one update");

    digest_state split;
    uint8_t split_digest[digest_size];
    digest_start(&split);
    size_t at = 0;
    for (size_t i = 0; i < pieces && at < message_len; ++i) {
        const size_t n = lengths[i] < message_len - at ? lengths[i] : message_len - at;
        check(digest_update(&split, message + at, static_cast<uint32_t>(n)) == 1, "piece update");
        at += n;
    }
    check(digest_update(&split, message + at, static_cast<uint32_t>(message_len - at)) == 1, "last piece");
    check(digest_finish(&split, split_digest) == 1, "finish after pieces");
    check(std::memcmp(whole_digest, split_digest, digest_size) == 0, "pieces and one update differ");

    uint8_t openssl_digest[EVP_MAX_MD_SIZE];
    unsigned int openssl_len = 0;
    check(EVP_Digest(message, message_len, openssl_digest, &openssl_len, EVP_sha512(), nullptr) == 1 &&
              openssl_len == digest_size,
          "OpenSSL's SHA-512");
    check(std::memcmp(whole_digest, openssl_digest, digest_size) == 0, "differs from OpenSSL's SHA-512");
    return 0;
}
