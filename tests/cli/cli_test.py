#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Tests of aesmodule-cli, run as a user runs it: as a separate program (under
the emulator when cross compiling), against the built library, checking its
exit code, standard output and standard error.

    cli_test.py --cli PROGRAM --library LIB [--emulator CMD] [--work DIR] TEST
    cli_test.py --list

Each TEST is one CTest test; the tests live in cases_*.py. The oracle for
Monte Carlo answers is OpenSSL's AES through python3-cryptography, on the
build host.
"""

import argparse
import os
import shutil
import sys
import tempfile

# The case modules are imported from the source tree, which stays clean.
sys.dont_write_bytecode = True
from harness import TESTS, Cli, Failure, Skipped  # noqa: E402
import cases_conventions  # noqa: E402,F401  (each registers its tests)
import cases_keys  # noqa: E402,F401
import cases_bulk  # noqa: E402,F401
import cases_output  # noqa: E402,F401
import cases_cavp  # noqa: E402,F401
import cases_acvp  # noqa: E402,F401
import cases_install  # noqa: E402,F401
import cases_verify  # noqa: E402,F401


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli")
    parser.add_argument("--library")
    parser.add_argument("--cli-small-progress")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work")
    parser.add_argument("--source")
    parser.add_argument("--build")
    parser.add_argument("--sanitizer", default="")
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
    cli.source, cli.build, cli.sanitizer = args.source, args.build, args.sanitizer
    cli.small_progress_program = args.cli_small_progress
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
