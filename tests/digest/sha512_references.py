#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes SHA-512 reference digests for the digest tests.

The oracle is Python's hashlib (OpenSSL or CPython's own SHA-512), an
implementation independent of the module's. It runs on the build host, so
cross-built tests run under an emulator need no crypto library of their own.

For every length from 0 to MAX_LENGTH the message is byte i = (i*7 + len)
& 0xFF, the same rule as reference_message() in sha512_reference.cpp. Each
line of the output is the length in decimal, a blank and the digest in
lower-case hex.

Usage: sha512_references.py OUTPUT MAX_LENGTH
"""
import hashlib
import sys


def message(length):
    return bytes((i * 7 + length) & 0xFF for i in range(length))


def main():
    output, max_length = sys.argv[1], int(sys.argv[2])
    with open(output, "w", encoding="ascii") as out:
        for length in range(max_length + 1):
            out.write(f"{length} {hashlib.sha512(message(length)).hexdigest()}\n")


if __name__ == "__main__":
    main()
