# SPDX-License-Identifier: Apache-2.0
"""encrypt and decrypt in bulk: files, pipes, hex and raw bytes."""

import os
import re
import subprocess
import threading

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


def run_on_terminal(cli, args, program=None, stdin=b""):
    """Runs the program with standard error on a new pseudo-terminal, as at
    a person's terminal (standard input and output are pipes): the exit
    code, standard output, and what reached the terminal."""
    import pty
    master, slave = pty.openpty()
    try:
        process = subprocess.Popen(cli.emulator + [program or cli.program] + list(args), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=slave)
    finally:
        os.close(slave)
    # The terminal is read as the program writes, so that it never fills.
    screen = []

    def read_terminal():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the program's end of the terminal is closed
                break
            if not data:
                break
            screen.append(data)
    reader = threading.Thread(target=read_terminal)
    reader.start()
    out, _ = process.communicate(stdin, timeout=600)
    reader.join(timeout=60)
    os.close(master)
    return process.returncode, out, b"".join(screen).decode("latin-1")


@test
def bulk_progress_on_a_terminal(cli):
    """On a terminal, large input shows a progress line on standard error,
    redrawn in place with a carriage return, of how much of the input file
    has been done, that ends at 100% and a newline; the results are
    unchanged. It is not shown when standard error is not a terminal, under
    --quiet, when --out names standard error, or (in the program as
    shipped) below its threshold. The tests' build of the program has a
    threshold of 64 KiB; the program's own is larger."""
    key = bytes.fromhex(KEY128)
    data = random_blocks(16384, 8)  # 256 KiB
    expected = aes_ecb(key, data, True)
    plain = cli.write("plain.bin", data)
    small = cli.small_progress_program
    check(small is not None, "the tests' build of the program is not given (--cli-small-progress)")
    progress = r"\raesmodule-cli: encrypt: [0-9]+\.[0-9] MiB of 0\.2 MiB \([0-9]+%\)"
    for command in (["encrypt", KEY128, "--binary", "--in", plain], ["encrypt", KEY128, "--binary", "--in", "-"]):
        stdin = data if command[-1] == "-" else b""
        rc, out, screen = run_on_terminal(cli, command, program=small, stdin=stdin)
        check(rc == 0 and out == expected, f"{command}: exit code {rc}, results differ: {screen!r}")
        if command[-1] == "-":  # the size of a pipe is not known
            check(re.search(r"\raesmodule-cli: encrypt: 0\.2 MiB, [0-9.]+ MiB/s *\r\n$", screen),
                  f"no progress line for standard input: {screen!r}")
        else:
            check(re.search(progress, screen), f"no progress line: {screen!r}")
            check(re.search(r"\raesmodule-cli: encrypt: 0\.2 MiB of 0\.2 MiB \(100%\), [0-9.]+ MiB/s *\r\n$", screen),
                  f"the progress line does not end at 100%: {screen!r}")
            check(screen.index("\raesmodule-cli: encrypt:") > screen.index("aesmodule-cli: loaded"),
                  f"progress before the start-up: {screen!r}")
    # An error ends the progress line before it is named.
    rc, out, screen = run_on_terminal(cli, ["encrypt", KEY128, "--binary", "--in", "-"], program=small,
                                      stdin=data + b"12345")
    check(rc == 1 and re.search(r"MiB/s *\r\naesmodule-cli: error: standard input: trailing partial block", screen),
          f"the error is not on a line of its own: {screen!r}")
    # Not with --quiet (nothing then reaches the terminal), nor when the
    # results go to standard error, nor below the program's threshold.
    rc, out, screen = run_on_terminal(cli, ["--quiet", "encrypt", KEY128, "--binary", "--in", plain], program=small)
    check(rc == 0 and out == expected and screen == "", f"--quiet: {screen!r}")
    plain_hex = cli.write("plain.hex", data.hex() + "\n")
    rc, out, screen = run_on_terminal(cli, ["encrypt", KEY128, "--in", plain_hex, "--out", "/dev/stderr"],
                                      program=small)
    check(rc == 0 and "\r\n" + expected.hex() + "\r\n" in screen and "MiB" not in screen,
          f"--out /dev/stderr: {screen[-300:]!r}")
    rc, out, screen = run_on_terminal(cli, ["encrypt", KEY128, "--binary", "--in", plain])
    check(rc == 0 and out == expected and "MiB" not in screen, f"the program's own threshold: {screen!r}")
    r = cli.run("encrypt", KEY128, "--binary", "--in", plain, program=small).expect(0)
    check(r.out == expected and b"MiB" not in r.err, f"progress on a pipe\n{r.report()}")
