# SPDX-License-Identifier: Apache-2.0
"""Keys: KEYHEX, key files and standard input."""

import os
import subprocess

from harness import (CIPHER128, CIPHER192, CIPHER256, KEY128, KEY192, KEY256, PLAIN, Skipped,
                     check, test)


# --- Keys -------------------------------------------------------------------------

@test
def key_file_and_stdin(cli):
    """Hex with or without a newline, raw bytes of each size, and the same from
    standard input, each give the FIPS-197 result."""
    raw128 = bytes.fromhex(KEY128)
    cases = [
        (KEY128, CIPHER128), (KEY128 + "\n", CIPHER128), ("  " + KEY192.upper() + "\r\n", CIPHER192),
        (KEY256 + "\n", CIPHER256), (raw128, CIPHER128), (bytes.fromhex(KEY192), CIPHER192),
        (bytes.fromhex(KEY256), CIPHER256),
        # 32 raw bytes that happen to be hex digits are read as hex.
        (KEY128.encode(), CIPHER128),
    ]
    for n, (content, result) in enumerate(cases):
        path = cli.write(f"key{n}", content)
        cli.run("encrypt", "--key-file", path, PLAIN).expect(0, out_exact=result + "\n")
        data = content if isinstance(content, bytes) else content.encode()
        cli.run("encrypt", PLAIN, "--key-stdin", stdin=data).expect(0, out_exact=result + "\n")


@test
def key_file_errors(cli):
    cases = [
        (b"", r"0 hex digits; a key is 32, 48 or 64 hex digits or 16, 24 or 32 raw bytes"),
        (bytes(range(20)), r"20 bytes, neither a raw key \(16, 24 or 32 bytes\) nor hex: "
                           r"not a hexadecimal digit at byte 1"),
        ((KEY128[:5] + "z" + KEY128[6:] + "\n").encode(), r"not a hexadecimal digit at byte 6"),
        ((KEY128 + "00\n").encode(), r"34 hex digits"),
        (b"0" * 2000, r"too long for a key"),
    ]
    for n, (content, message) in enumerate(cases):
        path = cli.write(f"badkey{n}", content)
        r = cli.run("encrypt", "--key-file", path, PLAIN).expect(1, out_exact="", err=message)
        check(b"Initializing" not in r.err, "the library was loaded for a bad key")
        cli.run("encrypt", "--key-stdin", PLAIN, stdin=content).expect(1, err=message)
    cli.run("encrypt", "--key-file", cli.path("missing-key"), PLAIN).expect(
        1, err=r"key file [^ ]*missing-key: cannot open: No such file")


@test
def key_leaves_the_command_line(cli):
    """The key's text is wiped from the program's arguments once read (what ps
    shows); checked natively, where /proc shows this process's arguments."""
    if cli.emulator:
        raise Skipped("under the emulator /proc/PID/cmdline is the emulator's")
    fifo = cli.path("blocks.fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    process = subprocess.Popen([cli.program, "encrypt", KEY128, "--in", fifo],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        with open(fifo, "wb") as blocks:
            # The program has the key loaded and waits for the blocks.
            blocks.write(PLAIN.encode() + b"\n")
            blocks.flush()
            import time
            for _ in range(100):
                with open(f"/proc/{process.pid}/cmdline", "rb") as f:
                    cmdline = f.read()
                if KEY128.encode() not in cmdline:
                    break
                time.sleep(0.05)
            check(KEY128.encode() not in cmdline, f"key still in the arguments: {cmdline!r}")
    finally:
        out, err = process.communicate(timeout=60)
    check(process.returncode == 0 and out == (CIPHER128 + "\n").encode(), f"{out!r} {err!r}")
