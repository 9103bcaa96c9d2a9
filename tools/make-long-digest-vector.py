#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes selftest/long_digest_vector.cpp, the module's second SHA-512
known answer, from one record of NIST's SHAVS response file SHA512LongMsg.rsp
(CAVS 11.0), as Debian's python3-cryptography-vectors ships it:

    tools/make-long-digest-vector.py [RSP] > selftest/long_digest_vector.cpp

The record is the one of Len = 2608 (326 bytes): given to digest_update in
one call, its first 256 bytes are two whole blocks compressed in one run.
tests/selftest/known_answer_test.cpp reads the same record again and
requires the module's vector to be it, byte for byte."""

import sys

DEFAULT_RSP = ("/usr/lib/python3/dist-packages/cryptography_vectors/hashes/SHA2/"
               "SHA512LongMsg.rsp")
LENGTH_BITS = 2608


def find_record(path, length_bits):
    record = {}
    with open(path, encoding="ascii") as rsp:
        for line in rsp:
            line = line.strip()
            if not line or line.startswith("#") or line.startswith("["):
                if record.get("Len") == str(length_bits):
                    return record
                record = {}
                continue
            name, _, value = line.partition(" = ")
            record[name] = value
    if record.get("Len") == str(length_bits):
        return record
    sys.exit(f"{path}: no record of Len = {length_bits}")


def c_bytes(data):
    rows = []
    for at in range(0, len(data), 8):
        rows.append("    " + " ".join(f"0x{b:02X}," for b in data[at:at + 8]))
    return "\n".join(rows)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_RSP
    record = find_record(path, LENGTH_BITS)
    message = bytes.fromhex(record["Msg"])[:LENGTH_BITS // 8]
    digest = bytes.fromhex(record["MD"])
    if len(message) != LENGTH_BITS // 8 or len(digest) != 64:
        sys.exit(f"{path}: the record of Len = {LENGTH_BITS} has the wrong lengths")
    print(f"""// SPDX-License-Identifier: Apache-2.0
// The second SHA-512 (FIPS 180-2) known-answer vector: NIST SHAVS
// SHA512LongMsg.rsp (CAVS 11.0), the record Len = {LENGTH_BITS}, from Debian's
// python3-cryptography-vectors (hashes/SHA2/SHA512LongMsg.rsp). Written by
// tools/make-long-digest-vector.py from that file; do not edit.
#include "selftest/selftest.h"

namespace {{

constexpr uint32_t message_length = {len(message)};
constexpr uint32_t digest_length = {len(digest)};

// The {len(message)}-byte message and then its SHA-512 digest. Given whole to
// digest_update, its first {len(message) // 128 * 128} bytes are {len(message) // 128} blocks compressed in one
// run from the caller's memory; the last {len(message) % 128} wait for the padding.
const uint8_t long_digest_vector[message_length + digest_length] = {{
    // message
{c_bytes(message)}
    // SHA-512 digest of the message
{c_bytes(digest)}
}};

}} // namespace

void get_long_digest_vector(const uint8_t **message, uint32_t *message_len,
                            const uint8_t **digest, uint32_t *digest_len)
{{
    *message = long_digest_vector;
    *message_len = message_length;
    *digest = long_digest_vector + message_length;
    *digest_len = digest_length;
}}""")


if __name__ == "__main__":
    main()
