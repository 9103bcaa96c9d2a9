# SPDX-License-Identifier: Apache-2.0
"""encrypt and decrypt in bulk: files, pipes, hex and raw bytes."""

import os

from harness import CIPHER128, KEY128, KEY256, PLAIN, aes_ecb, check, random_blocks, test


# --- Blocks in bulk -------------------------------------------------------------------


@test
def bulk_blocks(cli):
    """Many blocks, hex and binary, files and pipes; each one as the oracle
    (OpenSSL) encrypts it, and decrypt gives them back."""
    key = bytes.fromhex(KEY256)
    data = random_blocks(5000, 1)
    expected = aes_ecb(key, data, True)
    key_file = cli.write("bulk.key", KEY256 + "\n")
    cli.write("plain.bin", data)
    # binary file in, binary file out
    cli.run("encrypt", "--key-file", key_file, "--binary", "--in", cli.path("plain.bin"),
            "--out", cli.path("cipher.bin")).expect(0, out_exact="")
    check(cli.read("cipher.bin") == expected, "binary encryption differs from the oracle")
    # binary pipe through stdin and stdout
    r = cli.run("decrypt", "--key-file", key_file, "--binary", "--in", "-", "--out", "-", stdin=expected)
    r.expect(0)
    check(r.out == data, "binary decryption of stdin is not the plaintext")
    # hex with white space in, one hex line out
    hex_in = "\n".join(data[i:i + 16].hex() for i in range(0, len(data), 16)) + "\n"
    r = cli.run("encrypt", KEY256, "--in", "-", stdin=hex_in.encode()).expect(0)
    check(r.out == (expected.hex() + "\n").encode(), "hex encryption of stdin differs from the oracle")
    # several blocks on the command line
    cli.run("encrypt", KEY128, PLAIN * 3).expect(0, out_exact=CIPHER128 * 3 + "\n")
    # nothing in, nothing out
    cli.run("encrypt", KEY128, "--in", "-", "--binary").expect(0, out_exact="")


@test
def bulk_partial_block(cli):
    """A trailing partial block is an error that names its length (and
    counts the blocks before it in the singular and plural); every whole
    block before it is written to standard output, and nothing for the
    partial one."""
    key = bytes.fromhex(KEY128)
    data = random_blocks(3, 2) + b"12345"
    whole = aes_ecb(key, data[:48], True)
    r = cli.run("encrypt", KEY128, "--binary", "--in", "-", stdin=data)
    r.expect(1, err=r"standard input: trailing partial block of 5 bytes after 3 whole blocks")
    check(r.out == whole, f"output is not the three whole blocks: {r.out.hex()}")
    # An output file is not made of them (see cases_output.py).
    cli.run("encrypt", KEY128, "--binary", "--in", "-", "--out", cli.path("partial.out"), stdin=data).expect(1)
    check(not os.path.exists(cli.path("partial.out")), "a partial output file was left")
    r = cli.run("encrypt", KEY128, "--in", "-", stdin=(data[:48].hex() + "aabbcc\n").encode())
    r.expect(1, err=r"trailing partial block of 3 bytes after 3 whole blocks")
    check(r.out == (whole.hex() + "\n").encode(), f"hex output is not the whole blocks\n{r.report()}")
    r = cli.run("encrypt", KEY128, "--in", "-", stdin=(data[:16].hex() + "\n" + "0" * 31 + "\n").encode())
    r.expect(1, err=r"ends in the middle of a byte \(31 hex digits after 1 whole block\)")
    r = cli.run("decrypt", KEY128, "--in", "-", stdin=(data[:32].hex() + "\n00 11 zz").encode())
    r.expect(1, err=r"standard input: line 2, column 7: not a hexadecimal digit \(byte 0x7a\), after 2 whole")
    check(r.out == (aes_ecb(key, data[:32], False).hex() + "\n").encode(), "blocks before the bad digit")
    cli.run("encrypt", KEY128, "--in", cli.path("no-such-input")).expect(1, err=r"cannot open [^\n]*no-such-input")
