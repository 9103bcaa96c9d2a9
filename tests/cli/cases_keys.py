# SPDX-License-Identifier: Apache-2.0
"""Keys: KEYHEX, key files and standard input."""

import errno
import os
import subprocess
import time

from harness import (CIPHER128, CIPHER192, CIPHER256, KEY128, KEY192, KEY256, PLAIN, Skipped,
                     aes_ecb, check, test)


# --- Keys -------------------------------------------------------------------------

def run_with_key(cli, name, content, *options):
    """encrypt PLAIN under content, from a key file and from standard input:
    both results."""
    data = content if isinstance(content, bytes) else content.encode()
    path = cli.write(name, data)
    return (cli.run("encrypt", "--key-file", path, *options, PLAIN),
            cli.run("encrypt", PLAIN, "--key-stdin", *options, stdin=data))


@test
def key_file_and_stdin(cli):
    """Hex (white space around it, a trailing LF or CR LF), raw bytes of each
    size, and what --key-format forces, from a key file and from standard
    input, each give the result of the key they mean."""
    ascii16, ascii24 = "0123456789abcdef", "0123456789abcdef01234567"
    cases = [
        (KEY128, [], CIPHER128), (KEY128 + "\n", [], CIPHER128),
        ("  " + KEY192.upper() + "\r\n", [], CIPHER192), ("\n\t" + KEY256 + " \n\n", [], CIPHER256),
        (bytes.fromhex(KEY128), [], CIPHER128), (bytes.fromhex(KEY192), [], CIPHER192),
        (bytes.fromhex(KEY256), [], CIPHER256),
        # 32 bytes that are hex digits are hex; --key-format raw takes them
        # as the 32 bytes of an AES-256 key.
        (KEY128.encode(), [], CIPHER128),
        (KEY128.encode(), ["--key-format", "raw"], aes_ecb(KEY128.encode(), bytes.fromhex(PLAIN), True).hex()),
        # 16 and 24 hex characters only as raw keys, when asked for.
        (ascii16, ["--key-format=raw"], aes_ecb(ascii16.encode(), bytes.fromhex(PLAIN), True).hex()),
        (ascii24, ["--key-format", "raw"], aes_ecb(ascii24.encode(), bytes.fromhex(PLAIN), True).hex()),
        (bytes.fromhex(KEY128), ["--key-format", "raw"], CIPHER128),
        # Printable bytes that are not hex are a raw key only when asked for.
        ("Sixteen  bytes!!", ["--key-format", "raw"], aes_ecb(b"Sixteen  bytes!!", bytes.fromhex(PLAIN), True).hex()),
        (KEY192 + "\r\n", ["--key-format", "hex"], CIPHER192),
    ]
    for n, (content, options, result) in enumerate(cases):
        for r in run_with_key(cli, f"key{n}", content, *options):
            r.expect(0, out_exact=result + "\n")


@test
def key_file_errors(cli):
    """Contents that are neither a hex key nor a raw one are refused, with
    the count of hex digits or bytes, or the first character that is not a
    hex digit, before the library is loaded: text (printable ASCII and
    white space) is never taken as a raw key without --key-format raw, so
    neither hex of the wrong length that happens to be 16, 24 or 32 bytes
    long nor a hex key with a typo."""
    cases = [
        (b"", [], r"0 hex digits; a key in hex is 32, 48 or 64 digits"),
        (b" \n\n", [], r"0 hex digits"),
        (bytes(range(20)), [], r"20 bytes, neither a raw key \(16, 24 or 32 bytes\) nor hex: "
                               r"not a hexadecimal digit at byte 1"),
        (KEY128[:5] + "z" + KEY128[6:] + "\n", [], r"not a hexadecimal digit at byte 6"),
        (KEY128 + "00\n", [], r"34 hex digits"),
        (KEY128 + "0", [], r"33 hex digits; a key in hex is 32, 48 or 64 digits \(128, 192 or 256 bits\)$"),
        (KEY128 + "0\n", [], r"33 hex digits"),
        # Each 16, 24 or 32 bytes long: once all taken as raw keys.
        (KEY128[:31] + "\n", [], r"31 hex digits; a key in hex is 32, 48 or 64 digits "
                                 r"\(128, 192 or 256 bits\); for its bytes as a raw key, give --key-format raw"),
        (KEY128[:15] + "\n", [], r"15 hex digits; .*--key-format raw"),
        (KEY192[:23] + "\n", [], r"23 hex digits; .*--key-format raw"),
        (KEY128[:30] + "\r\n", [], r"30 hex digits; .*--key-format raw"),
        (KEY128[:16], [], r"16 hex digits; .*--key-format raw"),
        (KEY192[:24], [], r"24 hex digits; .*--key-format raw"),
        # Text of a key's length that is not hex: a typo, never a raw key.
        (KEY128[:9] + "O" + KEY128[10:], [], r"text that is not a hex key: not a hexadecimal digit at byte 10 "
                                               r"\('O'\); for a raw key of printable bytes, give --key-format raw"),
        (KEY256[:40] + "g" + KEY256[41:] + "\n", [], r"text that is not a hex key: not a hexadecimal digit "
                                                     r"at byte 41 \('g'\)"),
        ("Sixteen  bytes!!", [], r"text that is not a hex key: not a hexadecimal digit at byte 1 \('S'\)"),
        ("  " + KEY192[:5] + " " + KEY192[5:] + "\n", [], r"not a hexadecimal digit at byte 8 \(' '\)"),
        (b"0" * 2000, [], r"too long for a key"),
        (bytes(range(16)), ["--key-format", "hex"], r"not hex \(--key-format hex\): not a hexadecimal digit at byte 1 "
                                                    r"\(byte 0x00\)"),
        (KEY128[:16], ["--key-format", "hex"], r"16 hex digits; a key in hex is 32, 48 or 64 digits \(128, 192 or 256 bits\)$"),
        (KEY128 + "\n", ["--key-format", "raw"], r"33 bytes; a raw key \(--key-format raw\) is exactly 16, 24 or 32 bytes"),
        (bytes(range(20)), ["--key-format", "raw"], r"20 bytes; a raw key"),
    ]
    for n, (content, options, message) in enumerate(cases):
        for r in run_with_key(cli, f"badkey{n}", content, *options):
            r.expect(1, out_exact="", err=r"aesmodule-cli: error: (key file [^\n]*badkey[0-9]+|standard input "
                                          r"\(--key-stdin\)): [^\n]*" + message)
            check(b"Initializing" not in r.err, f"the library was loaded for a bad key\n{r.report()}")
    cli.run("encrypt", "--key-file", cli.path("missing-key"), PLAIN).expect(
        1, err=r"key file [^ ]*missing-key: cannot open: No such file")
    key = cli.write("format.key", KEY128)
    for args, message in [
        (["--key-format", "base64", "--key-file", key, PLAIN], r"option --key-format: 'base64' is neither hex nor raw"),
        (["--key-format", "raw", KEY128, PLAIN], r"option --key-format needs --key-file or --key-stdin"),
        (["--key-format", "raw"], r"option --key-format does not apply to 'status'"),
    ]:
        command = ["status"] if len(args) == 2 else ["encrypt"]
        cli.run(*command, *args).expect(1, out_exact="", err=message)


@test
def key_kept_out_of_core_dumps(cli):
    """While encrypt holds a key, here waiting for its blocks, the process
    may not be dumped: the kernel then gives its /proc entries to root. Run
    as another user where the test runs as root, so that the owner tells."""
    directory = cli.path("dumpable")
    os.makedirs(directory)
    os.chmod(directory, 0o755)
    key = os.path.join(directory, "key")
    with open(key, "w") as f:
        f.write(KEY128 + "\n")
    os.chmod(key, 0o644)
    fifo = os.path.join(directory, "blocks.fifo")
    os.mkfifo(fifo)
    os.chmod(fifo, 0o666)

    def as_another_user():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    user = as_another_user if os.getuid() == 0 else None
    if user is not None:
        # The other user must reach the program, the library beside it and
        # the key: a build tree under a private directory (mode 0700, as
        # mktemp -d makes) is out of its reach.
        probe = subprocess.run(["/bin/sh", "-c", 'test -r "$1" && test -r "$2" && test -r "$3"', "sh",
                                cli.program, cli.library, key], preexec_fn=user)
        if probe.returncode != 0:
            raise Skipped("the build tree is not readable by uid 65534, whom the program runs as here")
    process = subprocess.Popen(cli.emulator + [cli.program, "encrypt", "--key-file", key, "--in", fifo],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=user)
    owner = None
    try:
        # The program opens its input once it has read the key. Opened
        # without blocking, so that a program that ends before it opens the
        # FIFO fails the test instead of hanging it.
        deadline = time.monotonic() + 60
        fd = None
        while fd is None:
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
                check(process.poll() is None and time.monotonic() < deadline,
                      "the program never opened its input")
                time.sleep(0.01)
        os.set_blocking(fd, True)
        with os.fdopen(fd, "wb") as blocks:
            owner = os.stat(f"/proc/{process.pid}/status").st_uid
            blocks.write(PLAIN.encode() + b"\n")
    finally:
        if process.poll() is None and owner is None:
            process.kill()
        out, err = process.communicate(timeout=60)
    check(process.returncode == 0 and out == (CIPHER128 + "\n").encode(), f"{out!r} {err!r}")
    check(owner == 0, f"/proc/PID/status of the program holding a key belongs to uid {owner}, not root: "
                      "the process may be dumped")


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
