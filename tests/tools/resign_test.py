#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Tests of aesmodule-resign (tools/resign-library.sh), run as /bin/sh runs it.

    resign_test.py --script SH --library LIB --host-linked EXE --host-dlopen EXE
                   --version X.Y.Z --work DIR [--emulator CMD|ARGS] CASE
    resign_test.py --list

Each case lays out a library directory from the built library (its three
names and three signature names, as installed, or as a copy that
dereferenced the links left them), runs the tool, and checks its exit code
and messages. Where the tool signs, the oracle is a host that loads the
library from that directory, linked by its SONAME and by dlopen of the
development link: the tool must exit 0 exactly when every name present
loads with the integrity check passed, and fail naming the signature when
one of them would not. Digests are Python's hashlib, not the tool's.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys

REAL = "libaesmodule.so.1.0.0"
SONAME = "libaesmodule.so.1"
DEV = "libaesmodule.so"
COMMENT = "# not an ELF file nor a GNU ld script: the SHA-512 signature of "


class Failure(Exception):
    pass


def sha512(path):
    with open(path, "rb") as f:
        return hashlib.sha512(f.read()).hexdigest()


def write_signature(path, digest, name):
    with open(path, "w") as f:
        f.write(f"{digest}  {name}\n{COMMENT}{name}\n")


class Env:
    def __init__(self, args, case):
        self.args = args
        self.emulator = [a for a in args.emulator.split("|") if a]
        self.dir = os.path.join(args.work, case, "lib")
        shutil.rmtree(os.path.join(args.work, case), ignore_errors=True)
        os.makedirs(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def installed(self, dev=True):
        """The names as installed: the file, its signature, relative links."""
        shutil.copyfile(self.args.library, self.path(REAL))
        write_signature(self.path(REAL + ".sha512"), sha512(self.path(REAL)), REAL)
        os.symlink(REAL, self.path(SONAME))
        os.symlink(REAL + ".sha512", self.path(SONAME + ".sha512"))
        if dev:
            os.symlink(SONAME, self.path(DEV))
            os.symlink(REAL + ".sha512", self.path(DEV + ".sha512"))

    def dereferenced(self, rewritten=False):
        """What cp -L of the installed names leaves: six regular files;
        rewritten, the file was rewritten (stripped) before the copy."""
        self.installed()
        if rewritten:
            self.rewrite()
        for name in (SONAME, DEV):
            for n in (name, name + ".sha512"):
                target = os.path.realpath(self.path(n))
                os.unlink(self.path(n))
                shutil.copyfile(target, self.path(n))

    def rewrite(self, name=REAL):
        """A rewrite of the file after signing, as a strip would do (a
        trailing byte keeps it loadable)."""
        with open(self.path(name), "ab") as f:
            f.write(b"\0")

    def resign(self, *args, cwd=None):
        p = subprocess.run(["sh", self.args.script, *args], capture_output=True, text=True, cwd=cwd)
        return p.returncode, p.stdout, p.stderr

    def host_passes(self, name):
        """Whether a host that loads the library by name from this directory
        passes the integrity check and works."""
        env = dict(os.environ, LD_LIBRARY_PATH=self.dir)
        emulator = list(self.emulator)
        for i, arg in enumerate(emulator):
            if arg.startswith("LD_LIBRARY_PATH="):
                emulator[i] = f"LD_LIBRARY_PATH={self.dir}:{arg.split('=', 1)[1]}"
        if name == SONAME:
            command = [self.args.host_linked]
        else:
            command = [self.args.host_dlopen, self.path(name)]
        p = subprocess.run(emulator + command, capture_output=True, text=True, env=env)
        return p.returncode == 0 and "Comparing signatures... OK" in p.stdout


def expect(condition, what, result):
    if not condition:
        rc, out, err = result
        raise Failure(f"{what}\nexit code {rc}\n--- stdout ---\n{out}--- stderr ---\n{err}")


# Layouts signed with the tool: (name, setup, expected problems). Each
# problem is a regular expression the tool's standard error must match; an
# empty list means it must exit 0. Either way the hosts must agree.
def setup_rewritten(env):
    env.installed()
    env.rewrite()


def setup_runtime_only(env):
    env.installed(dev=False)
    env.rewrite()


def setup_dereferenced_rewritten(env):
    # Stripped, then copied with cp -L: every name is a copy of the stripped
    # file, and the signature copies are stale.
    env.dereferenced(rewritten=True)


def setup_dereferenced_untouched(env):
    env.dereferenced()


def setup_dereferenced_then_real_rewritten(env):
    # Copied with cp -L, then only the real file stripped: the other names
    # are copies of the old file with the old file's signature, which match.
    env.dereferenced()
    env.rewrite()


def setup_soname_signature_missing(env):
    env.installed()
    env.rewrite()
    os.unlink(env.path(SONAME + ".sha512"))


def setup_soname_signature_dangling(env):
    env.installed()
    env.rewrite()
    os.unlink(env.path(SONAME + ".sha512"))
    os.symlink("gone.sha512", env.path(SONAME + ".sha512"))


def setup_dev_signature_directory(env):
    env.installed()
    env.rewrite()
    os.unlink(env.path(DEV + ".sha512"))
    os.mkdir(env.path(DEV + ".sha512"))


def setup_soname_upper_case(env):
    # A regular copy of a signature in upper-case hex, which the module
    # accepts: nothing to mend once the file is signed again.
    env.dereferenced()
    env.rewrite()
    env.rewrite(SONAME)
    env.rewrite(DEV)
    for name in (SONAME, DEV):
        with open(env.path(name + ".sha512"), "w") as f:
            f.write(sha512(env.path(name)).upper() + "\n")


def setup_signature_was_link(env):
    # The real file's signature name is itself a link (to a stale copy):
    # signing replaces the link with the file, the copy stays as it was.
    env.installed()
    os.rename(env.path(REAL + ".sha512"), env.path("elsewhere.sha512"))
    os.symlink("elsewhere.sha512", env.path(REAL + ".sha512"))
    env.rewrite()


def sig_re(name):
    return re.escape(name + ".sha512")


SIGNED = [
    ("rewritten_links_intact", setup_rewritten, []),
    ("runtime_names_only", setup_runtime_only, []),
    ("dereferenced_copy_rewritten", setup_dereferenced_rewritten,
     [sig_re(SONAME) + " does not match [^\n]*" + re.escape(SONAME) + r": a host that loads [^\n]*refuses all work; "
      r"mend: ln -sfn " + re.escape(REAL) + " [^\n]*" + re.escape(SONAME) + r" && ln -sfn " + sig_re(REAL),
      sig_re(DEV) + " does not match"]),
    ("dereferenced_copy_untouched", setup_dereferenced_untouched, []),
    ("dereferenced_then_real_rewritten", setup_dereferenced_then_real_rewritten, []),
    ("soname_signature_missing", setup_soname_signature_missing,
     [r"no signature [^\n]*" + sig_re(SONAME) + r": a host that loads [^\n]* refuses all work; mend: ln -sfn " +
      sig_re(REAL)]),
    ("soname_signature_dangling", setup_soname_signature_dangling,
     [sig_re(SONAME) + r" is a link to gone\.sha512, which does not exist"]),
    ("dev_signature_directory", setup_dev_signature_directory,
     [sig_re(DEV) + r" is not a regular file: [^\n]*mend: rm -rf "]),
    ("upper_case_copies", setup_soname_upper_case, []),
    ("signature_name_was_a_link", setup_signature_was_link, []),
]


def run_signed(env, setup, problems):
    setup(env)
    result = env.resign(env.path(REAL))
    rc, out, err = result
    expect(out == f"aesmodule-resign: signed {env.path(REAL)}\n", "expected one 'signed' line", result)
    # What the tool wrote: the layout, from the file as it is now, and the
    # real file's signature name is now a regular file.
    sig = env.path(REAL + ".sha512")
    expect(not os.path.islink(sig), f"{sig} is still a link", result)
    with open(sig) as f:
        text = f.read()
    expect(text == f"{sha512(env.path(REAL))}  {REAL}\n{COMMENT}{REAL}\n", f"{sig} holds {text!r}", result)
    check = subprocess.run(["sha512sum", "--check", "--strict", "--quiet", REAL + ".sha512"], cwd=env.dir,
                           capture_output=True, text=True)
    expect(check.returncode == 0, f"sha512sum --check: {check.stdout}{check.stderr}", result)
    for pattern in problems:
        expect(re.search(pattern, err), f"expected on stderr: {pattern}", result)
    lines = [line for line in err.splitlines() if line]
    expect(len(lines) == len(problems), f"expected {len(problems)} problem lines", result)
    expect(rc == (1 if problems else 0), f"expected exit code {1 if problems else 0}", result)
    # The hosts agree with the tool.
    present = [n for n in (SONAME, DEV) if os.path.lexists(env.path(n))]
    passes = {n: env.host_passes(n) for n in present}
    expect(all(passes.values()) == (rc == 0),
           f"the tool exited {rc}, and a host loading each name passes: {passes}", result)


def run_refused(env):
    """The tool's arguments: what it refuses and its own two options."""
    env.installed()
    cases = [
        # (arguments, exit code, stdout pattern, stderr pattern)
        ([env.path("nothing.so")], 1, r"^$",
         r"^aesmodule-resign: " + re.escape(env.path("nothing.so")) + r": no such file\n$"),
        ([env.path(SONAME)], 1, r"^$",
         r"^aesmodule-resign: [^\n]*" + re.escape(SONAME) + r" is not a regular file \(sign the real file, not a link\)\n$"),
        ([env.dir], 1, r"^$", r"is not a regular file"),
        ([], 2, r"^$", r"^usage: aesmodule-resign LIBRARY\.\.\."),
        (["--bogus"], 2, r"^$", r"^aesmodule-resign: unknown option '--bogus'\n"),
        (["--help"], 0, r"^usage: aesmodule-resign LIBRARY\.\.\.\n[^\0]*Exit status:", r"^$"),
        (["-h"], 0, r"^usage: aesmodule-resign LIBRARY\.\.\.", r"^$"),
        (["--version"], 0, r"^aesmodule-resign " + re.escape(env.args.version) + r"\n$", r"^$"),
    ]
    before = sorted(os.listdir(env.dir))
    for args, code, out_re, err_re in cases:
        result = env.resign(*args)
        rc, out, err = result
        what = f"aesmodule-resign {' '.join(args)}"
        expect(rc == code, f"{what}: expected exit code {code}", result)
        expect(re.search(out_re, out), f"{what}: stdout should match {out_re}", result)
        expect(re.search(err_re, err), f"{what}: stderr should match {err_re}", result)
    expect(sorted(os.listdir(env.dir)) == before, "a refused call changed the directory", (0, "", ""))
    # A file name that looks like an option, after --.
    shutil.copyfile(env.args.library, env.path("--help"))
    result = env.resign("--", "--help", cwd=env.dir)
    expect(result[0] == 0 and result[1] == "aesmodule-resign: signed --help\n" and
           os.path.isfile(env.path("--help.sha512")), "aesmodule-resign -- --help signs the file --help", result)


CASES = {name: (lambda env, s=setup, p=problems: run_signed(env, s, p)) for name, setup, problems in SIGNED}
CASES["arguments"] = run_refused


def main():
    parser = argparse.ArgumentParser()
    for option in ("--script", "--library", "--host-linked", "--host-dlopen", "--version", "--work"):
        parser.add_argument(option)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    try:
        CASES[args.case](Env(args, args.case))
    except Failure as e:
        print(f"FAILED: {args.case}\n{e}")
        return 1
    print(f"passed: {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
