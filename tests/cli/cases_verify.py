# SPDX-License-Identifier: Apache-2.0
"""verify: the signature of each name a host may load the library by,
checked without loading the library, against an independent SHA-512
(Python's hashlib) of the file."""

import hashlib
import os
import re
import shutil
import subprocess

from harness import Cli, check, test

REAL = "libaesmodule.so.1.0.0"
SONAME = "libaesmodule.so.1"
DEVNAME = "libaesmodule.so"


def sha512_hex(path):
    with open(path, "rb") as f:
        return hashlib.sha512(f.read()).hexdigest()


def installed_layout(cli, name, data=None):
    """A directory laid out as an installation is: the library file (a copy
    of the built one, or data), its signature in the sha512sum format, and
    the SONAME and development links with signature links beside them, as
    the build makes them."""
    directory = cli.path(name)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    real = os.path.join(directory, REAL)
    if data is None:
        shutil.copy(cli.library, real)
    else:
        with open(real, "wb") as f:
            f.write(data)
    with open(real + ".sha512", "w") as f:
        f.write(f"{sha512_hex(real)}  {REAL}\n")
    os.symlink(REAL, os.path.join(directory, SONAME))
    os.symlink(SONAME, os.path.join(directory, DEVNAME))
    for link in (SONAME, DEVNAME):
        os.symlink(REAL + ".sha512", os.path.join(directory, link + ".sha512"))
    return directory


def blocks(r):
    """The report of each name: {name: its lines}, in order."""
    found = {}
    current = None
    for line in r.text(r.out).splitlines():
        if line.startswith("  ") and current is not None:
            found[current].append(line.strip())
        elif not line.startswith("verify:"):
            current = line.split(" -> ")[0].split(": not present")[0]
            found[current] = [line]
    return found


def digests(lines):
    expected = next(l.split()[1] for l in lines if l.startswith("expected"))
    actual = next(l.split()[1] for l in lines if l.startswith("actual"))
    return expected, actual


def verified_ok(cli, r, names, file):
    """Every name in names is reported OK, with both digests those of file."""
    r.expect(0, out=r"\nverify: OK: %d names?, each signature matches its file\n$" % len(names))
    reported = blocks(r)
    digest = sha512_hex(file)
    for name in names:
        check(name in reported, f"{name} not reported\n{r.report()}")
        lines = reported[name]
        check(lines[-1] == "OK", f"{name} not OK\n{r.report()}")
        check(digests(lines) == (digest, digest), f"{name}: digests are not both {digest}\n{r.report()}")
    check(b"Initializing" not in r.err, f"the library was loaded\n{r.report()}")


# --- A good library ---------------------------------------------------------------------------

@test
def verify_good_library(cli):
    """The built library passes by each of its names (both digests printed
    and equal to the file's SHA-512), whichever name is given; without a
    LIBRARY, verify checks the library that status loads."""
    build_dir = os.path.dirname(cli.library)
    names = [os.path.join(build_dir, n) for n in (REAL, SONAME, DEVNAME)]
    for given in names:
        verified_ok(cli, cli.run("verify", given), names, cli.library)
    verified_ok(cli, cli.run("--lib", names[1], "verify"), names, cli.library)
    # A relative name is a file under the current directory, and the names
    # beside it are reported relative too.
    verified_ok(cli, cli.run("verify", DEVNAME, cwd=build_dir), [REAL, SONAME, DEVNAME], cli.library)

    status = cli.run("status").expect(0)
    loaded = re.search(r"loaded ([^\n]*)\n", status.text(status.err)).group(1)
    r = cli.run("verify")
    check(re.search(r"^aesmodule-cli: verifying " + re.escape(loaded) + "\n", r.text(r.err)),
          f"verify did not pick {loaded}\n{r.report()}")
    verified_ok(cli, r, names, cli.library)


@test
def verify_any_file_size_and_signature_form(cli):
    """The digest is that of the whole file, whatever its size (a chunk of
    the reading, a SHA-512 block or neither), and the signature reads as the
    module reads it: the first 128 bytes, hex digits of either case, with
    anything after them. The files are not libraries: verify never loads
    what it checks."""
    sizes = [0, 1, 127, 128, 129, 65536, 65536 * 2 + 128 * 3 + 5]
    for size in sizes:
        data = bytes((i * 131 + size) & 0xFF for i in range(size))
        directory = installed_layout(cli, f"size{size}", data)
        real = os.path.join(directory, REAL)
        verified_ok(cli, cli.run("verify", real), [os.path.join(directory, n) for n in (REAL, SONAME, DEVNAME)],
                    real)
    directory = installed_layout(cli, "forms")
    real = os.path.join(directory, REAL)
    digest = sha512_hex(real)
    mixed = "".join(c.upper() if i % 3 else c for i, c in enumerate(digest))
    for text in (digest.upper(), mixed, digest, digest + "\n", digest + "  " + REAL + "\n",
                 digest + "0123456789abcdef", digest + "\0garbage"):
        with open(real + ".sha512", "w") as f:
            f.write(text)
        verified_ok(cli, cli.run("verify", real), [os.path.join(directory, n) for n in (REAL, SONAME, DEVNAME)],
                    real)


# --- A stripped library ------------------------------------------------------------------------

def target_strip(cli):
    with open(os.path.join(cli.build, "CMakeCache.txt")) as f:
        m = re.search(r"^CMAKE_STRIP:FILEPATH=(.+)$", f.read(), re.M)
    return m.group(1) if m and os.path.exists(m.group(1)) else None


@test
def verify_explains_a_stripped_library(cli):
    """A library stripped after it was signed: each name is named with the
    mismatch and both digests (the signed one and the file's), and the
    re-sign command is given once, for all three, which, run as given,
    mends them."""
    directory = installed_layout(cli, "stripped")
    real = os.path.join(directory, REAL)
    signed = sha512_hex(real)
    strip = target_strip(cli)
    if strip:
        done = subprocess.run([strip, "--strip-all", real], capture_output=True, text=True)
        check(done.returncode == 0, f"strip failed: {done.stderr}")
    else:
        with open(real, "r+b") as f:
            f.seek(os.path.getsize(real) // 2)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 1]))
    now = sha512_hex(real)
    check(now != signed, "the copy did not change")
    r = cli.run("verify", os.path.join(directory, SONAME)).expect(4, out=r"\nverify: FAIL: 3 problems in 3 names\n$")
    reported = blocks(r)
    err = r.text(r.err)
    for name in (REAL, SONAME, DEVNAME):
        path = os.path.join(directory, name)
        lines = reported.get(path, [])
        check(lines and lines[-1] == "MISMATCH", f"{name} not reported as a mismatch\n{r.report()}")
        check(digests(lines) == (signed, now), f"{name}: digests are not (signed, now)\n{r.report()}")
        link = "" if name == REAL else r"; it is a link to " + re.escape(real) + r"\.sha512"
        check(re.search(r"^aesmodule-cli: error: verify: " + re.escape(path) + r": the signature " +
                        re.escape(path) + r"\.sha512 does not match " + re.escape(real) + r" \(was the file "
                        r"rewritten[^\n]*\)" + link + r"\n", err, re.M),
              f"{name}: no mismatch message\n{r.report()}")
    names = ", ".join(re.escape(os.path.join(directory, n)) for n in (REAL, SONAME, DEVNAME))
    check(re.search(r"^aesmodule-cli: error: verify: to mend " + names + r": re-sign: aesmodule-resign " +
                    re.escape(real) + r" \(or: cd " + re.escape(directory) + r" && \{ sha512sum " + re.escape(REAL) +
                    r" && echo '# not an ELF file nor a GNU ld script: the SHA-512 signature of " + re.escape(REAL) +
                    r"'; \} > " + re.escape(REAL) + r"\.sha512\)\n", err, re.M),
          f"no re-sign command for the three names\n{r.report()}")
    check(err.count("aesmodule-resign") == 1, f"the re-sign command given more than once\n{r.report()}")
    command = re.search(r"\(or: (cd [^\n]*)\)\n", err).group(1)
    subprocess.run(["sh", "-c", command], check=True)
    with open(real + ".sha512") as f:
        written = f.read().splitlines()
    check(len(written) == 2 and written[1].startswith("# not an ELF file nor a GNU ld script"),
          f"the re-sign command by hand writes {written!r}, without the line that keeps ldconfig quiet")
    verified_ok(cli, cli.run("verify", real), [os.path.join(directory, n) for n in (REAL, SONAME, DEVNAME)], real)


# --- Faulty signatures ---------------------------------------------------------------------------

@test
def verify_faulty_signatures(cli):
    """Each fault in the library file's own signature is named, with the
    state of the file (missing, a dangling link, not a regular file, which
    is never opened), no expected digest where there is none, and the
    re-sign command; the signature links of the other names are named with
    it, since they lead to it."""
    def changed_last(d):
        return d[:-1] + ("1" if d[-1] == "0" else "0")

    def write(text):
        def make(path, digest):
            with open(path, "w") as f:
                f.write(text(digest))
        return make

    cases = [
        # name, how the signature is made from the file's digest, what the
        # report says of it, the problem named
        ("missing", lambda p, d: None, r"missing", r"no signature {sig}"),
        ("dangling", lambda p, d: os.symlink("gone.sha512", p), r"a dangling link to gone\.sha512",
         r"the signature {sig} is a link to gone\.sha512, which does not exist"),
        ("directory", lambda p, d: os.mkdir(p), r"a directory",
         r"the signature {sig} is a directory, not a regular file"),
        ("fifo", lambda p, d: os.mkfifo(p), r"a FIFO", r"the signature {sig} is a FIFO, not a regular file"),
        ("empty", write(lambda d: ""), r"a regular file",
         r"the signature {sig} holds no valid digest: it holds 0 bytes, fewer than the 128 hex digits"),
        ("127 digits", write(lambda d: d[:127]), r"a regular file",
         r"holds no valid digest: it holds 127 bytes, fewer than the 128 hex digits"),
        ("127 digits and a newline", write(lambda d: d[:127] + "\n"), r"a regular file",
         r"holds no valid digest: byte 128 \(0x0a\) is not a hex digit"),
        ("a blank first", write(lambda d: " " + d), r"a regular file",
         r"holds no valid digest: byte 1 \(0x20\) is not a hex digit"),
        ("0x first", write(lambda d: "0x" + d), r"a regular file",
         r"holds no valid digest: byte 2 \(0x78\) is not a hex digit"),
        ("not hex", write(lambda d: d[:64] + "g" + d[65:]), r"a regular file",
         r"holds no valid digest: byte 65 \(0x67\) is not a hex digit"),
        ("last digit changed", write(lambda d: changed_last(d) + "  " + REAL + "\n"), r"a regular file",
         r"the signature {sig} does not match {real}"),
    ]
    for name, make, state, problem in cases:
        directory = installed_layout(cli, "fault-" + name.replace(" ", "-"))
        real = os.path.join(directory, REAL)
        sig = real + ".sha512"
        digest = sha512_hex(real)
        os.remove(sig)
        make(sig, digest)
        r = cli.run("verify", real).expect(4, out=r"\nverify: FAIL: 3 problems in 3 names\n$")
        lines = blocks(r).get(real, [])
        what = f"{name}\n{r.report()}"
        check(len(lines) == 5 and re.fullmatch(r"signature " + re.escape(sig) + ": " + state, lines[1]),
              f"the signature's state is not reported: {what}")
        expected, actual = digests(lines)
        check(actual == digest, f"actual digest is not the file's: {what}")
        mismatch = name == "last digit changed"
        check(expected == (changed_last(digest) if mismatch else "(none)"), f"expected digest: {what}")
        check(lines[-1] == ("MISMATCH" if mismatch else "FAIL"), f"verdict: {what}")
        message = problem.format(sig=re.escape(sig), real=re.escape(real))
        remove = r"remove " + re.escape(sig) + r", then " if name in ("dangling", "directory", "fifo") else ""
        check(re.search(r"^aesmodule-cli: error: verify: " + re.escape(real) + r": [^\n]*" + message +
                        r"[^\n]*\n", r.text(r.err), re.M), f"no problem message: {what}")
        # The SONAME link's signature leads to the faulty one, and is
        # mended with it, by one command.
        link = os.path.join(directory, SONAME)
        check(re.search(r"^aesmodule-cli: error: verify: " + re.escape(link) + r": [^\n]*; it is a link to " +
                        re.escape(sig) + r"\n", r.text(r.err), re.M), f"the SONAME link's problem is not named: {what}")
        check(re.search(r"^aesmodule-cli: error: verify: to mend " + re.escape(real) + ", " + re.escape(link) +
                        r", [^\n]*: " + remove + r"re-sign: aesmodule-resign " + re.escape(real) + r" \(or: cd ",
                        r.text(r.err), re.M), f"no re-sign command for the file and its links: {what}")
        check(r.text(r.err).count("aesmodule-resign") == 1, f"the re-sign command given more than once: {what}")
        if name == "fifo":
            check(os.path.exists(sig) and not os.path.isfile(sig), "the FIFO is gone")



@test
def verify_link_signatures(cli):
    """A name whose own signature does not lead to the file's (a stale copy,
    none at all, a directory) is named with the link that mends it, which,
    run as given, does; a name that leads nowhere is named; names that are
    not there are reported and are no fault."""
    directory = installed_layout(cli, "links")
    real = os.path.join(directory, REAL)
    soname_sig = os.path.join(directory, SONAME + ".sha512")
    devname_sig = os.path.join(directory, DEVNAME + ".sha512")
    os.remove(soname_sig)
    with open(soname_sig, "w") as f:
        f.write("0" * 128 + "\n")
    os.remove(devname_sig)
    r = cli.run("verify", real).expect(4, out=r"\nverify: FAIL: 2 problems in 3 names\n$")
    reported = blocks(r)
    check(reported[real][-1] == "OK", f"the file's own signature is not OK\n{r.report()}")
    err = r.text(r.err)
    for name, sig, problem in ((SONAME, soname_sig, r"does not match"), (DEVNAME, devname_sig, r"no signature")):
        path = re.escape(os.path.join(directory, name))
        check(re.search(r"^aesmodule-cli: error: verify: " + path + r": [^\n]*" + problem, err, re.M) and
              re.search(r"^aesmodule-cli: error: verify: to mend " + path + r": link it to the file's signature: "
                        r"ln -sfn " + re.escape(REAL) + r"\.sha512 " + re.escape(sig) + r"\n", err, re.M),
              f"{name}: no mending link named\n{r.report()}")
    for command in re.findall(r"(ln -sfn [^\n]*)\n", err):
        subprocess.run(["sh", "-c", command], check=True)
    verified_ok(cli, cli.run("verify", real), [os.path.join(directory, n) for n in (REAL, SONAME, DEVNAME)], real)

    # A directory in the way of the link is named, to be removed first.
    os.remove(devname_sig)
    os.mkdir(devname_sig)
    r = cli.run("verify", real).expect(4, out=r"\nverify: FAIL: 1 problem in 3 names\n$")
    check(re.search(r"verify: [^\n]*: the signature " + re.escape(devname_sig) + r" is a directory, not a regular "
                    r"file\n", r.text(r.err)) and
          re.search(r"verify: to mend [^\n]*: remove the directory " + re.escape(devname_sig) + r", then link it",
                    r.text(r.err)), f"the directory is not named\n{r.report()}")
    os.rmdir(devname_sig)

    # The file alone: its links are not there, which is no fault.
    for name in (SONAME, DEVNAME):
        os.remove(os.path.join(directory, name))
        if os.path.lexists(os.path.join(directory, name + ".sha512")):
            os.remove(os.path.join(directory, name + ".sha512"))
    r = cli.run("verify", real)
    verified_ok(cli, r, [real], real)
    for name in (SONAME, DEVNAME):
        check(re.search(r"^" + re.escape(os.path.join(directory, name)) + r": not present\n", r.text(r.out), re.M),
              f"{name} is not reported absent\n{r.report()}")

    # A SONAME link that leads nowhere cannot be loaded by.
    os.symlink("libaesmodule.so.1.0.9", os.path.join(directory, SONAME))
    r = cli.run("verify", real).expect(4, out=r"\nverify: FAIL: 1 problem in 2 names\n$")
    check(re.search(r"verify: " + re.escape(os.path.join(directory, SONAME)) + r": leads to [^\n]*libaesmodule"
                    r"\.so\.1\.0\.9, which does not exist; a host cannot load the library by this name",
                    r.text(r.err)), f"the dangling SONAME link is not named\n{r.report()}")


# --- Bad arguments and finding the library ----------------------------------------------------------

@test
def verify_argument_errors(cli):
    """Bad command lines give exit code 1, name what is wrong and print no
    report."""
    os.makedirs(cli.path("a-directory"), exist_ok=True)
    cases = [
        (["verify", cli.library, cli.library], r"verify: 2 arguments, at most 1 expected \(LIBRARY\)"),
        (["verify", cli.library, "--lib", cli.library], r"verify: give the library once: LIBRARY or --lib"),
        (["verify", cli.path("nowhere.so")], r"verify: [^\n]*nowhere\.so: No such file or directory"),
        (["verify", cli.path("a-directory")], r"verify: [^\n]*a-directory is a directory, not a library file"),
        (["verify", "--startup-to-stdout", cli.library], r"option --startup-to-stdout does not apply to 'verify'"),
        (["verify", "--in", "x", cli.library], r"option --in does not apply to 'verify'"),
    ]
    for args, message in cases:
        r = cli.run(*args).expect(1, err=r"aesmodule-cli: error: " + message)
        check(r.out == b"", f"output beside the error\n{r.report()}")


@test
def verify_finds_library_as_load_does(cli):
    """The program alone finds nothing to verify, names where it looked and
    gives exit code 2; on LD_LIBRARY_PATH it finds the SONAME there."""
    root = cli.path("search")
    shutil.rmtree(root, ignore_errors=True)
    bindir = os.path.join(root, "bin")
    os.makedirs(bindir)
    program = os.path.join(bindir, "aesmodule-cli")
    shutil.copy(cli.program, program)
    libdir = installed_layout(cli, "search/elsewhere")

    def run(directory):
        emulator = list(cli.emulator)
        env = dict(os.environ)
        if emulator:
            # The emulator passes the target's LD_LIBRARY_PATH with -E.
            emulator = [a if not a.startswith("LD_LIBRARY_PATH=") else a + ":" + directory for a in emulator]
        else:
            env["LD_LIBRARY_PATH"] = directory
        return Cli(program, emulator, cli.library, cli.work).run("verify", env=env)
    r = run(os.path.join(root, "nothing-here")).expect(2, out_exact="")
    check(re.search(r"verify: cannot find the library \(looked at [^\n]*bin/libaesmodule\.so\.1, [^\n]*"
                    r"LD_LIBRARY_PATH; the loader's cache and system directories are not searched\); name it: aesmodule-cli verify LIBRARY", r.text(r.err)), r.report())
    r = run(libdir)
    check(re.search(r"verifying " + re.escape(os.path.join(libdir, SONAME)) + "\n", r.text(r.err)), r.report())
    verified_ok(cli, r, [os.path.join(libdir, n) for n in (REAL, SONAME, DEVNAME)], os.path.join(libdir, REAL))
