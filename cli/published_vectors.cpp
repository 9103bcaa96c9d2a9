// SPDX-License-Identifier: Apache-2.0
// Published AES vectors for the board check: FIPS-197 Appendix C and a few
// NIST CAVP AESAVS ECB known-answer vectors (the first ENCRYPT record of
// each file named).
#include "published_vectors.h"

namespace cli {

// The fields are positional, and key, plaintext and ciphertext are all plain strings, so the
// compiler accepts them in the wrong order. The key's length tells the AES size: 32 hex digits are
// 16 bytes, AES-128. The arrays are const, and the extern declarations in the header give them
// external linkage, so that include must stay.
const published_vector fips197_vectors[] = {
    {"FIPS-197 Appendix C.1", "", -1, "000102030405060708090a0b0c0d0e0f",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 Appendix C.2", "", -1, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"FIPS-197 Appendix C.3", "", -1,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};
// Counted here because the header declares the array without a size, and sizeof needs the complete
// type. A row added above is counted by itself.
const size_t fips197_vector_count = sizeof fips197_vectors / sizeof fips197_vectors[0];

// Two rows for each key size. File name, section and count together locate the record a row was
// taken from, so they must change along with its hex strings.
const published_vector cavp_kat_vectors[] = {
    {"ECBGFSbox128.rsp", "ENCRYPT", 0, "00000000000000000000000000000000",
     "f34481ec3cc627bacd5dc3fb08f273e6", "0336763e966d92595a567cc9ce537f5e"},
    {"ECBVarTxt128.rsp", "ENCRYPT", 0, "00000000000000000000000000000000",
     "80000000000000000000000000000000", "3ad78e726c1ec02b7ebfe92b23d9ec34"},
    {"ECBKeySbox192.rsp", "ENCRYPT", 0, "e9f065d7c13573587f7875357dfbb16c53489f6a4bd0f7cd",
     "00000000000000000000000000000000", "0956259c9cd5cfd0181cca53380cde06"},
    {"ECBVarTxt192.rsp", "ENCRYPT", 0, "000000000000000000000000000000000000000000000000",
     "80000000000000000000000000000000", "6cd02513e8d4dc986b4afe087a60bd0c"},
    {"ECBGFSbox256.rsp", "ENCRYPT", 0,
     "0000000000000000000000000000000000000000000000000000000000000000",
     "014730f80ac625fe84f026c60bfd547d", "5c9d844ed46f9885085e5d6a4f94c7d7"},
    {"ECBVarKey256.rsp", "ENCRYPT", 0,
     "8000000000000000000000000000000000000000000000000000000000000000",
     "00000000000000000000000000000000", "e35a6dcb19b201a01ebcfa8aa22b5759"},
};
// Total bytes over the bytes of one row, 6 for the rows above.
const size_t cavp_kat_vector_count = sizeof cavp_kat_vectors / sizeof cavp_kat_vectors[0];

} // namespace cli
