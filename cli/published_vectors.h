// SPDX-License-Identifier: Apache-2.0
// The published AES vectors that "aesmodule-cli selftest" runs on a board,
// where no vector files are at hand. Each names its source; a test checks
// the NIST ones against the CAVP files they come from.
#ifndef AESMODULE_CLI_PUBLISHED_VECTORS_H
#define AESMODULE_CLI_PUBLISHED_VECTORS_H

#include <cstddef>

namespace cli {

struct published_vector {
    const char *source;      // FIPS-197 "Appendix C.1", or a CAVP file name
    const char *section;     // the CAVP section ("ENCRYPT"), or "" for FIPS-197
    int count;               // the CAVP COUNT, or -1 for FIPS-197
    const char *key;         // hex, 32, 48 or 64 digits
    const char *plaintext;   // hex, 32 digits
    const char *ciphertext;  // hex, 32 digits
};

// FIPS-197 Appendix C.1, C.2, C.3: one plaintext under AES-128, -192, -256.
extern const published_vector fips197_vectors[];
extern const size_t fips197_vector_count;

// NIST CAVP AESAVS known-answer vectors for ECB: GFSbox, KeySbox, VarKey and
// VarTxt, every key size.
extern const published_vector cavp_kat_vectors[];
extern const size_t cavp_kat_vector_count;

} // namespace cli

#endif
