# SPDX-License-Identifier: Apache-2.0
"""What the tests of aesmodule-cli share: the program run as a user runs it
(under the emulator when cross compiling), its result, the registry of
tests, the constants of the published examples and the oracle."""

import os
import re
import shutil
import subprocess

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
        self.sanitizer = ""
        # The program built with a progress threshold of 64 KiB.
        self.small_progress_program = None

    def run(self, *args, stdin=b"", program=None, env=None, cwd=None, preexec=None):
        """Runs the program; preexec runs in the child before it starts (to
        set a limit, the umask, a signal's disposition)."""
        command = self.emulator + [program or self.program] + list(args)
        done = subprocess.run(command, input=stdin, capture_output=True, env=env, cwd=cwd,
                              timeout=600, preexec_fn=preexec)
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


def files_in(directory):
    """The names in directory, hidden ones (a temporary file) included."""
    return sorted(os.listdir(directory))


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


def random_blocks(n, seed):
    import random
    return random.Random(seed).randbytes(16 * n)
