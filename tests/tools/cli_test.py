#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Tests of aesmodule-cli, run as a user runs it: as a separate program (under
the emulator when cross compiling), against the built library, checking its
exit code, standard output and standard error.

    cli_test.py --cli PROGRAM --library LIB [--emulator CMD] [--work DIR] TEST
    cli_test.py --list

Each TEST is one CTest test. The oracle for Monte Carlo answers is OpenSSL's
AES through python3-cryptography, on the build host.
"""

import argparse
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

CAVP_DIR = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/AES/ECB"

STARTUP = (
    "Initializing...\n"
    "Initialization done!\n"
    "Verifying SHA512 algorithm...\n"
    "Verification of SHA512 algorithm OK\n"
    "Verifying library checksum...\n"
    "Comparing signatures... OK\n"
    "Verification of library checksum OK\n"
    "Verifying AES algorithm...\n"
    "Verification of AES algorithm OK\n"
)
# The start-up of a library copy without its signature file, up to its end.
FAILED_STARTUP = re.compile(
    r"^Initializing\.\.\.\nInitialization done!\nVerifying SHA512 algorithm\.\.\.\n"
    r"Verification of SHA512 algorithm OK\nVerifying library checksum\.\.\.\n"
    r"Unable to find signature file [^\n]*libaesmodule\.so[.0-9]*\.sha512\n"
    r"Verification of library checksum FAIL\n")

# FIPS-197 Appendix C.1 and C.3.
KEY128 = "000102030405060708090a0b0c0d0e0f"
KEY192 = "000102030405060708090a0b0c0d0e0f1011121314151617"
KEY256 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
PLAIN = "00112233445566778899aabbccddeeff"
CIPHER128 = "69c4e0d86a7b0430d8cdb78070b4c55a"
CIPHER192 = "dda97ca4864cdfe06eaf70a0ec0d7191"
CIPHER256 = "8ea2b7ca516745bfeafc49904b496089"


class Failure(Exception):
    pass


class Skipped(Exception):
    """The test cannot run here; CTest reports it as skipped (exit code 77)."""


class Result:
    def __init__(self, args, rc, out, err):
        self.args, self.rc, self.out, self.err = args, rc, out, err

    def text(self, data):
        return data.decode("latin-1")

    def report(self):
        return (f"aesmodule-cli {' '.join(self.args)}\nexit code: {self.rc}\n"
                f"--- stdout ---\n{self.text(self.out)}--- stderr ---\n{self.text(self.err)}")

    def expect(self, rc, out=None, err=None, out_exact=None):
        """rc: the exit code; out, err: regular expressions searched in the
        streams; out_exact: the whole of standard output."""
        if self.rc != rc:
            raise Failure(f"expected exit code {rc}\n{self.report()}")
        if out_exact is not None and self.text(self.out) != out_exact:
            raise Failure(f"expected stdout {out_exact!r}\n{self.report()}")
        if out is not None and not re.search(out, self.text(self.out)):
            raise Failure(f"stdout does not match {out!r}\n{self.report()}")
        if err is not None and not re.search(err, self.text(self.err)):
            raise Failure(f"stderr does not match {err!r}\n{self.report()}")
        return self


class Cli:
    def __init__(self, program, emulator, library, work):
        self.program, self.emulator, self.library, self.work = program, emulator, library, work

    def run(self, *args, stdin=b"", program=None, env=None, cwd=None):
        command = self.emulator + [program or self.program] + list(args)
        done = subprocess.run(command, input=stdin, capture_output=True, env=env, cwd=cwd,
                              timeout=600)
        return Result(list(args), done.returncode, done.stdout, done.stderr)

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def unsigned_library(self):
        """A copy of the library without its signature file."""
        directory = self.path("unsigned")
        os.makedirs(directory, exist_ok=True)
        copy = os.path.join(directory, os.path.basename(self.library))
        shutil.copy(self.library, copy)
        return copy


def check(condition, message):
    if not condition:
        raise Failure(message)


TESTS = {}


def test(function):
    TESTS[function.__name__] = function
    return function


def aes_ecb(key, data, encrypt):
    """OpenSSL's AES-ECB, the oracle (python3-cryptography)."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    cipher = Cipher(algorithms.AES(key), modes.ECB())
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return op.update(data) + op.finalize()


# --- Conventions --------------------------------------------------------------

@test
def help_and_version(cli):
    for flag in ("--help", "-h"):
        r = cli.run(flag).expect(0, out=r"^usage: aesmodule-cli ")
        check(r.err == b"", f"{flag} wrote to stderr\n{r.report()}")
    text = cli.run("--help").text(cli.run("--help").out)
    for words in ("visible to other users", "ECB", "no padding", "no authentication",
                  "testing and validation", "one 16-byte block at a time"):
        check(words in " ".join(text.split()), f"--help does not say '{words}'")
    # Options anywhere: --help after a command still gives the usage.
    cli.run("encrypt", "--help").expect(0, out=r"^usage: ")
    cli.run("--version").expect(0, out=r"^aesmodule-cli [0-9]+\.[0-9]+\.[0-9]+\nlibrary /[^\n]*, "
                                r"version [^\n]*, status 0: operational, no key loaded\n$")


@test
def argument_errors(cli):
    """Each bad command line names what is wrong, on stderr, exit code 1,
    before the library is loaded (so no start-up lines)."""
    cases = [
        ([], r"missing COMMAND"),
        (["frobnicate"], r"unknown command 'frobnicate'"),
        (["--frob", "status"], r"unknown option '--frob'"),
        (["status", "extra"], r"status takes no arguments; unexpected 'extra'"),
        (["status", "--lib"], r"option --lib needs a value"),
        (["status", "--lib=/a", "--lib", "/b"], r"option --lib given more than once"),
        (["status", "--binary"], r"option --binary does not apply to 'status'"),
        (["cavp", "--out", "x.rsp", "a.rsp"], r"option --out does not apply to 'cavp' without --request"),
        (["encrypt"], r"encrypt: missing KEYHEX"),
        (["encrypt", KEY128], r"encrypt: missing BLOCKHEX \(or --in FILE"),
        (["encrypt", KEY128, PLAIN, PLAIN], r"encrypt: 3 arguments, at most 2 expected"),
        (["decrypt", "0g" + KEY128[2:], PLAIN], r"KEYHEX: not a hexadecimal digit at position 2"),
        (["decrypt", KEY128[:10], PLAIN], r"KEYHEX: 10 hex digits; a key is 32, 48 or 64"),
        (["encrypt", KEY128 + "0", PLAIN], r"KEYHEX: 33 hex digits"),
        (["encrypt", KEY128, PLAIN + "00"], r"BLOCKHEX: 34 hex digits; blocks are 32 hex digits"),
        (["encrypt", KEY128, PLAIN[:31] + "x"], r"BLOCKHEX: not a hexadecimal digit at position 32"),
        (["encrypt", KEY128, PLAIN, "--in", "-"], r"BLOCKHEX or --in, not both"),
        (["encrypt", "--key-file", "k", "--key-stdin", PLAIN], r"--key-file or --key-stdin, not both"),
        (["encrypt", "--key-stdin", "--in", "-"], r"--key-stdin and --in - cannot both read"),
        (["cavp"], r"cavp: missing FILE\.rsp"),
    ]
    for args, message in cases:
        r = cli.run(*args).expect(1, err=r"aesmodule-cli: error: [^\n]*" + message)
        check(r.out == b"" and b"Initializing" not in r.err, f"output beside the error\n{r.report()}")


@test
def double_dash_ends_options(cli):
    # After --, "--in" is an argument (a bad KEYHEX), not the option.
    cli.run("encrypt", "--", "--in", PLAIN).expect(1, err=r"KEYHEX: not a hexadecimal digit at position 1")
    cli.run("--lib", cli.library, "--", "encrypt", KEY128, PLAIN).expect(0, out_exact=CIPHER128 + "\n")


@test
def library_errors(cli):
    cli.run("--lib", "/nonexistent/libaesmodule.so", "status").expect(
        2, out=r"^$", err=r"cannot load /nonexistent/libaesmodule\.so")


# --- Output that pipes ----------------------------------------------------------

@test
def results_alone_on_stdout(cli):
    """The result is one plain hex line; the module's start-up lines are on
    stderr, whole and in order, before the program's own."""
    cases = [("encrypt", KEY128, PLAIN, CIPHER128), ("decrypt", KEY192.upper(), CIPHER192, PLAIN),
             ("encrypt", KEY256, PLAIN, CIPHER256)]
    for command, key, block, result in cases:
        r = cli.run(command, key, block).expect(0, out_exact=result + "\n")
        check(r.text(r.err).startswith(STARTUP + "aesmodule-cli: loaded "), f"start-up lines\n{r.report()}")
    # Options in any position.
    cli.run("encrypt", KEY128, "--lib", cli.library, PLAIN).expect(0, out_exact=CIPHER128 + "\n")
    cli.run("status").expect(0, out_exact="status 0: operational, no key loaded\n")


@test
def startup_to_stdout(cli):
    r = cli.run("--startup-to-stdout", "encrypt", KEY128, PLAIN).expect(0, out_exact=STARTUP + CIPHER128 + "\n")
    check(b"Initializing" not in r.err, f"start-up lines on stderr too\n{r.report()}")


@test
def failed_startup(cli):
    """A library without its signature: every start-up line still appears,
    on stderr by default and on stdout with --startup-to-stdout; exit code 3;
    nothing else on stdout."""
    lib = cli.unsigned_library()
    for command in (["demo"], ["selftest"], ["encrypt", KEY128, PLAIN], ["cavp", "x.rsp"]):
        r = cli.run("--lib", lib, *command).expect(3, out_exact="", err=r"module status -1: a self-test failed")
        check(FAILED_STARTUP.search(r.text(r.err)), f"start-up lines missing or reordered\n{r.report()}")
    r = cli.run("--lib", lib, "status").expect(
        3, out_exact="status -1: a self-test failed; the module refuses all work\n")
    check(FAILED_STARTUP.search(r.text(r.err)), f"start-up lines missing or reordered\n{r.report()}")
    r = cli.run("--startup-to-stdout", "--lib", lib, "status").expect(3)
    check(FAILED_STARTUP.search(r.text(r.out)), f"start-up lines not on stdout\n{r.report()}")


@test
def demo(cli):
    r = cli.run("demo").expect(0)
    check(re.fullmatch(r"(C\.[123] AES-(128|192|256): [0-9a-f]{32} -> [0-9a-f]{32} -> [0-9a-f]{32} OK\n){3}"
                       r"key wiped \(fips_setkey 0\), status 0: operational, no key loaded\ndemo passed\n",
                       r.text(r.out)), f"demo output\n{r.report()}")
    check(CIPHER256 in r.text(r.out), "demo lacks C.3")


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


# --- Blocks in bulk -------------------------------------------------------------------

def random_blocks(n, seed):
    import random
    return random.Random(seed).randbytes(16 * n)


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
    """A trailing partial block is an error that names its length; every
    whole block before it is written, and nothing for the partial one."""
    key = bytes.fromhex(KEY128)
    data = random_blocks(3, 2) + b"12345"
    whole = aes_ecb(key, data[:48], True)
    r = cli.run("encrypt", KEY128, "--binary", "--in", "-", stdin=data)
    r.expect(1, err=r"standard input: trailing partial block of 5 bytes after 3 whole blocks")
    check(r.out == whole, f"output is not the three whole blocks: {r.out.hex()}")
    cli.run("encrypt", KEY128, "--binary", "--in", "-", "--out", cli.path("partial.out"), stdin=data).expect(1)
    check(cli.read("partial.out") == whole, "the output file is not the three whole blocks")
    r = cli.run("encrypt", KEY128, "--in", "-", stdin=(data[:48].hex() + "aabbcc\n").encode())
    r.expect(1, err=r"trailing partial block of 3 bytes after 3 whole blocks")
    check(r.out == (whole.hex() + "\n").encode(), f"hex output is not the whole blocks\n{r.report()}")
    r = cli.run("encrypt", KEY128, "--in", "-", stdin=(data[:16].hex() + "\n" + "0" * 31 + "\n").encode())
    r.expect(1, err=r"ends in the middle of a byte \(31 hex digits after 1 whole blocks\)")
    r = cli.run("decrypt", KEY128, "--in", "-", stdin=(data[:32].hex() + "\n00 11 zz").encode())
    r.expect(1, err=r"standard input: line 2, column 7: not a hexadecimal digit \(byte 0x7a\), after 2 whole")
    check(r.out == (aes_ecb(key, data[:32], False).hex() + "\n").encode(), "blocks before the bad digit")
    cli.run("encrypt", KEY128, "--in", cli.path("no-such-input")).expect(1, err=r"cannot open [^\n]*no-such-input")


# --- CAVP -------------------------------------------------------------------------------

def cavp_files():
    return sorted(f for f in os.listdir(CAVP_DIR) if f.endswith(".rsp"))


def strip_answers(text):
    """A request made from a response file: the CIPHERTEXT lines of ENCRYPT
    sections and the PLAINTEXT lines of DECRYPT sections removed."""
    lines, section = [], None
    for line in text.splitlines(keepends=True):
        s = line.strip()
        if s.startswith("[") and s.endswith("]"):
            section = s[1:-1]
        answer = "CIPHERTEXT" if section == "ENCRYPT" else "PLAINTEXT"
        if re.match(answer + r"\s*=", s):
            continue
        lines.append(line)
    return "".join(lines)


def count_vectors(text):
    return len(re.findall(r"^COUNT = ", text, re.M))


@test
def cavp_response_files(cli):
    """Every ECB response file of python3-cryptography-vectors passes, each
    vector counted; run one file at a time and all together."""
    files = cavp_files()
    check(len(files) == 15, f"expected the 15 AES ECB files, found {files}")
    total = 0
    for name in files:
        with open(os.path.join(CAVP_DIR, name)) as f:
            n = count_vectors(f.read())
        total += n
        cli.run("cavp", os.path.join(CAVP_DIR, name)).expect(0, out_exact=f"{name}: {n} passed, 0 failed\n")
    r = cli.run("cavp", *[os.path.join(CAVP_DIR, f) for f in files]).expect(0)
    check(r.text(r.out).endswith(f"total: {total} passed, 0 failed in 15 files\n"), r.report())


@test
def cavp_failing_vector(cli):
    """One wrong digit fails the file, names the first failing vector and
    exits non-zero; the other vectors still count."""
    with open(os.path.join(CAVP_DIR, "ECBVarTxt192.rsp")) as f:
        text = f.read()
    n = count_vectors(text)
    # The PLAINTEXT (the expected answer) of [DECRYPT] COUNT = 5, and the
    # CIPHERTEXT of [DECRYPT] COUNT = 9.
    decrypt = text.index("[DECRYPT]")
    for count, field in ((5, "PLAINTEXT"), (9, "CIPHERTEXT")):
        at = text.index(f"COUNT = {count}\n", decrypt)
        at = text.index(field + " = ", at) + len(field) + 3
        digit = "1" if text[at] == "0" else "0"
        text = text[:at] + digit + text[at + 1:]
    path = cli.write("ECBVarTxt192-bad.rsp", text)
    r = cli.run("cavp", path, os.path.join(CAVP_DIR, "ECBGFSbox128.rsp")).expect(4)
    check(re.search(rf"^ECBVarTxt192-bad\.rsp: {n - 2} passed, 2 failed; first failure "
                    r"\[DECRYPT\] COUNT = 5 \(line [0-9]+\)", r.text(r.out), re.M), r.report())
    check("ECBGFSbox128.rsp: 14 passed, 0 failed" in r.text(r.out), r.report())
    check(re.search(r"COUNT = 9 [^\n]*PLAINTEXT [0-9a-f]{32}, expected", r.text(r.err)), r.report())


@test
def cavp_malformed_files(cli):
    cases = [
        ("[ENCRYPT]\n\nCOUNT = 0\nKEY = 00\nPLAINTEXT = 00\nCIPHERTEXT = 00\n", r":4: KEY: 1 bytes; AES keys"),
        ("[CBC]\n", r":1: section \[CBC\]: only \[ENCRYPT\] and \[DECRYPT\]"),
        ("[ENCRYPT]\nCOUNT = 0\nIV = 00\n", r":3: field IV: .* another mode than ECB"),
        ("COUNT = 0\n", r":1: a record before any \[ENCRYPT\]"),
        ("[ENCRYPT]\nsomething\n", r":2: not a CAVP line"),
        ("[ENCRYPT]\nCOUNT = 0\nKEY = " + KEY128 + "\nPLAINTEXT = 0g\n", r":4: PLAINTEXT: not a hexadecimal digit at position 2"),
        ("# nothing\n", r"no test vectors in it"),
    ]
    for n, (text, message) in enumerate(cases):
        path = cli.write(f"malformed{n}.rsp", text)
        cli.run("cavp", path).expect(1, err=message, out=r"not run")
    cli.run("cavp", cli.path("missing.rsp")).expect(1, err=r"cannot open [^\n]*missing\.rsp")


@test
def cavp_requests(cli):
    """Requests made from every response file (answers removed) are answered
    exactly as the original: headers, sections, field order, every byte."""
    for name in cavp_files():
        with open(os.path.join(CAVP_DIR, name), newline="") as f:
            original = f.read()
        request = cli.write(name[:-4] + ".req", strip_answers(original))
        check(count_vectors(strip_answers(original)) == count_vectors(original), "stripping lost records")
        out = cli.path(name[:-4] + ".answer.rsp")
        cli.run("cavp", "--request", request, "--out", out).expect(
            0, out_exact="", err=rf"{name[:-4]}\.req: {count_vectors(original)} vectors answered into ")
        answer = cli.read(name[:-4] + ".answer.rsp").decode()
        check(answer == original, f"{name}: the answer differs from the response file")
    # A CRLF request gets CRLF answers; --out - writes to stdout.
    crlf = strip_answers(open(os.path.join(CAVP_DIR, "ECBGFSbox256.rsp")).read()).replace("\n", "\r\n")
    r = cli.run("cavp", "--request", cli.write("crlf.req", crlf)).expect(0)
    check(r.text(r.out) == open(os.path.join(CAVP_DIR, "ECBGFSbox256.rsp")).read().replace("\n", "\r\n"),
          f"CRLF answer\n{r.report()}")
    # A response file given as a request is refused.
    cli.run("cavp", "--request", os.path.join(CAVP_DIR, "ECBGFSbox128.rsp")).expect(
        1, err=r"already has its CIPHERTEXT: is this a response file")


MCT_HEADER = ("# CAVS 11.1\n# Config info for aes_values\n# AESVS MCT test data for ECB\n"
              "# State : Encrypt and Decrypt\n# Key Length : {bits}\n# Generated by cli_test.py\n\n")


def monte_carlo_oracle(key, data, encrypt):
    """AESAVS Monte Carlo test for ECB with OpenSSL: 100 rounds of 1000 chained
    operations; the key of each round is the last one's XOR the tail of its
    last two outputs. Gives (key, input, output) per round."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    rounds = []
    for _ in range(100):
        cipher = Cipher(algorithms.AES(key), modes.ECB())
        op = cipher.encryptor() if encrypt else cipher.decryptor()
        block, previous = data, None
        for _ in range(1000):
            previous, block = block, op.update(block)
        rounds.append((key, data, block))
        tail = (previous + block)[-len(key):]
        key = bytes(a ^ b for a, b in zip(key, tail))
        data = block
    return rounds


def monte_carlo_files(seeds):
    """A request and its answer, from one (key, encrypt input, decrypt input)
    seed per key size, in the layout of NIST's ECBMCT files."""
    files = []
    for key, pt, ct in seeds:
        bits = 8 * len(key)
        request = MCT_HEADER.format(bits=bits)
        response = request
        for section, data, encrypt in (("ENCRYPT", pt, True), ("DECRYPT", ct, False)):
            given, answer = ("PLAINTEXT", "CIPHERTEXT") if encrypt else ("CIPHERTEXT", "PLAINTEXT")
            request += f"[{section}]\n\nCOUNT = 0\nKEY = {key.hex()}\n{given} = {data.hex()}\n\n"
            response += f"[{section}]\n\n"
            for i, (k, d, out) in enumerate(monte_carlo_oracle(key, data, encrypt)):
                response += f"COUNT = {i}\nKEY = {k.hex()}\n{given} = {d.hex()}\n{answer} = {out.hex()}\n\n"
        files.append((f"ECBMCT{bits}", request, response))
    return files


def monte_carlo_seeds():
    """Seeds from the first ENCRYPT record of each ECBMMT file."""
    seeds = []
    for bits in (128, 192, 256):
        with open(os.path.join(CAVP_DIR, f"ECBMMT{bits}.rsp")) as f:
            text = f.read()
        key = bytes.fromhex(re.search(r"^KEY = (\w+)", text, re.M).group(1))
        pt = bytes.fromhex(re.search(r"^PLAINTEXT = (\w+)", text, re.M).group(1))[:16]
        ct = bytes.fromhex(re.search(r"^CIPHERTEXT = (\w+)", text, re.M).group(1))[:16]
        seeds.append((key, pt, ct))
    return seeds


@test
def cavp_monte_carlo(cli):
    """Monte Carlo requests for every key size, both directions, answered as
    OpenSSL answers them; the answers pass as response files, and a file with
    one wrong round fails at that round."""
    for name, request, response in monte_carlo_files(monte_carlo_seeds()):
        req = cli.write(name + ".req", request)
        out = cli.path(name + ".rsp")
        cli.run("cavp", "--request", req, "--out", out).expect(0, err=r"200 Monte Carlo rounds answered")
        check(cli.read(name + ".rsp").decode() == response, f"{name}: answers differ from OpenSSL's")
        cli.run("cavp", out).expect(0, out_exact=f"{name}.rsp: 200 passed, 0 failed\n")
        # Round 57 of [DECRYPT] given a wrong KEY: that round fails its own
        # check, and round 58 no longer follows from it.
        decrypt = response.index("[DECRYPT]")
        at = response.index("KEY = ", response.index("COUNT = 57\n", decrypt)) + 6
        bad = response[:at] + ("1" if response[at] == "0" else "0") + response[at + 1:]
        path = cli.write(name + "-bad.rsp", bad)
        cli.run("cavp", path).expect(4, out=rf"^{name}-bad\.rsp: 198 passed, 2 failed; first failure "
                                      r"\[DECRYPT\] COUNT = 57 ", err=r"COUNT = 58 [^\n]*does not follow")


# --- selftest -----------------------------------------------------------------------------

@test
def selftest(cli):
    r = cli.run("selftest").expect(0)
    lines = r.text(r.out).splitlines()
    check(len(lines) == 6 and lines[-1] == "selftest passed", r.report())
    for line, group in zip(lines, ("FIPS-197 Appendix C", "NIST CAVP ECB KAT", "no key loaded",
                                   "block lengths", "key lengths")):
        check(group in line and re.search(r": [0-9]+ checks OK$", line), f"group line '{line}'\n{r.report()}")


# --- Finding the library ---------------------------------------------------------------------

@test
def finds_installed_library(cli):
    """The program alone in a bin directory finds the library in the library
    directory of its installation, by either name, and --lib overrides."""
    libdir_rel = os.environ.get("AESMODULE_BIN_TO_LIB", "../lib")
    root = cli.path("installed")
    shutil.rmtree(root, ignore_errors=True)
    bindir = os.path.join(root, "bin")
    os.makedirs(bindir)
    libdir = os.path.realpath(os.path.join(bindir, libdir_rel))
    os.makedirs(libdir)
    program = os.path.join(bindir, "aesmodule-cli")
    shutil.copy(cli.program, program)
    for name in ("libaesmodule.so", "libaesmodule.so.1"):
        for f in (os.path.join(libdir, "libaesmodule.so"), os.path.join(libdir, "libaesmodule.so.1")):
            if os.path.exists(f):
                os.remove(f)
        shutil.copy(cli.library, os.path.join(libdir, name))
        shutil.copy(cli.library + ".sha512", os.path.join(libdir, name + ".sha512"))
        r = cli.run("status", program=program).expect(0, out_exact="status 0: operational, no key loaded\n")
        check(re.search(r"loaded " + re.escape(os.path.join(libdir, name)) + "\n", r.text(r.err)), r.report())
    cli.run("--lib", cli.path("nowhere.so"), "status", program=program).expect(2, err=r"cannot load [^\n]*nowhere\.so")


@test
def finds_library_through_the_loader(cli):
    """With no library beside it or in its installation, the program asks the
    loader for libaesmodule.so.1 (LD_LIBRARY_PATH here)."""
    root = cli.path("loader")
    shutil.rmtree(root, ignore_errors=True)
    bindir, libdir = os.path.join(root, "bin"), os.path.join(root, "elsewhere")
    os.makedirs(bindir)
    os.makedirs(libdir)
    program = os.path.join(bindir, "aesmodule-cli")
    shutil.copy(cli.program, program)
    shutil.copy(cli.library, os.path.join(libdir, "libaesmodule.so.1"))
    shutil.copy(cli.library + ".sha512", os.path.join(libdir, "libaesmodule.so.1.sha512"))
    emulator = list(cli.emulator)
    env = dict(os.environ)
    if emulator:
        # The emulator passes the target's LD_LIBRARY_PATH with -E.
        emulator = [a if not a.startswith("LD_LIBRARY_PATH=") else a + ":" + libdir for a in emulator]
    else:
        env["LD_LIBRARY_PATH"] = libdir
    r = Cli(program, emulator, cli.library, cli.work).run("status", env=env)
    r.expect(0, out_exact="status 0: operational, no key loaded\n")
    check(re.search(r"loaded [^\n]*elsewhere/libaesmodule\.so\.1\n", r.text(r.err)), r.report())
    r = Cli(program, list(cli.emulator), cli.library, cli.work).run("status", env=dict(os.environ, LD_LIBRARY_PATH=""))
    r.expect(2, err=r"cannot find the library \(looked at [^\n]*bin/libaesmodule\.so\.1, "
                    r"[^\n]*the loader's search path\)")


# --- Manual page, completion, installation --------------------------------------------------

def help_options(cli):
    text = cli.run("--help").text(cli.run("--help").out)
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-h)\b", text))
    commands = set(re.findall(r"^  ([a-z]+)\b", text.split("Options")[0], re.M))
    return options, commands


@test
def manual_and_completion(cli):
    """The manual page and the bash completion know every option and command
    of --help; the completion completes them; the page formats cleanly."""
    options, commands = help_options(cli)
    check({"--lib", "--key-file", "--key-stdin", "--in", "--out", "--binary", "--startup-to-stdout",
           "--request", "--help", "-h", "--version"} <= options, f"options in --help: {options}")
    check(commands == {"status", "encrypt", "decrypt", "demo", "selftest", "cavp"}, f"commands: {commands}")
    with open(os.path.join(cli.source, "tools", "aesmodule-cli.1")) as f:
        manual = f.read().replace("\\-", "-")
    with open(os.path.join(cli.source, "tools", "aesmodule-cli.bash-completion")) as f:
        completion_text = f.read()
    for word in sorted(options | commands):
        check(re.search(r"(?<![\w-])" + re.escape(word) + r"\b", manual), f"manual page lacks {word}")
        check(re.search(r"(?<![\w-])" + re.escape(word) + r"\b", completion_text), f"completion lacks {word}")

    def complete(*words):
        script = (f"source {shlex.quote(os.path.join(cli.source, 'tools', 'aesmodule-cli.bash-completion'))}\n"
                  f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); COMP_CWORD={len(words) - 1}\n"
                  "_aesmodule_cli; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        done = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, text=True, cwd=cli.work)
        check(done.returncode == 0, f"completion failed: {done.stderr}")
        return sorted(w for w in done.stdout.split("\n") if w)

    open(cli.path("a.rsp"), "w").close()
    open(cli.path("b.txt"), "w").close()
    cases = [
        (["aesmodule-cli", "en"], ["encrypt"]),
        (["aesmodule-cli", "--lib", "x", "s"], ["selftest", "status"]),
        (["aesmodule-cli", "--ver"], ["--version"]),
        (["aesmodule-cli", "encrypt", "--key-"], ["--key-file", "--key-stdin"]),
        (["aesmodule-cli", "cavp", ""], ["a.rsp"]),
        (["aesmodule-cli", "encrypt", "--in", "b"], ["b.txt"]),
    ]
    for words, expected in cases:
        got = complete(*words)
        check(got == expected, f"completion of {words}: {got}, expected {expected}")
    if shutil.which("groff"):
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                               os.path.join(cli.source, "tools", "aesmodule-cli.1")],
                              capture_output=True, text=True)
        check(done.returncode == 0 and done.stderr == "", f"groff warns: {done.stderr}")
    else:
        print("groff not installed: the page's formatting is not checked")


@test
def installed_tree(cli):
    """An installed tree holds the program, its manual page and completion,
    and the installed program finds the installed library."""
    prefix = cli.path("prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    # By component: a whole install would write the build tree's
    # install_manifest.txt, which another test of the tree reads.
    for component in ("Runtime", "Tools"):
        done = subprocess.run(["cmake", "--install", cli.build, "--prefix", prefix, "--component", component],
                              capture_output=True, text=True)
        check(done.returncode == 0, f"cmake --install failed:\n{done.stdout}{done.stderr}")
    for path in ("bin/aesmodule-cli", "share/man/man1/aesmodule-cli.1",
                 "share/bash-completion/completions/aesmodule-cli"):
        check(os.path.isfile(os.path.join(prefix, path)), f"not installed: {path}")
    r = cli.run("status", program=os.path.join(prefix, "bin", "aesmodule-cli"))
    r.expect(0, out_exact="status 0: operational, no key loaded\n")
    libdir = os.path.realpath(os.path.join(prefix, "bin", os.environ.get("AESMODULE_BIN_TO_LIB", "../lib")))
    check(re.search(r"loaded " + re.escape(libdir) + r"/libaesmodule\.so[.0-9]*\n", r.text(r.err)), r.report())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli")
    parser.add_argument("--library")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work")
    parser.add_argument("--source")
    parser.add_argument("--build")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("test", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(TESTS))
        return 0
    emulator = [a for a in args.emulator.split("|") if a]
    work = args.work or tempfile.mkdtemp()
    shutil.rmtree(os.path.join(work, args.test), ignore_errors=True)
    os.makedirs(os.path.join(work, args.test))
    cli = Cli(args.cli, emulator, args.library, os.path.join(work, args.test))
    cli.source, cli.build = args.source, args.build
    try:
        TESTS[args.test](cli)
    except Failure as e:
        print(f"FAILED: {args.test}\n{e}")
        return 1
    except Skipped as e:
        print(f"skipped: {args.test}: {e}")
        return 77
    print(f"passed: {args.test}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
