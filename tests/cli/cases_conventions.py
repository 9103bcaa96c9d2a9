# SPDX-License-Identifier: Apache-2.0
"""aesmodule-cli's conventions: help, arguments, results alone on standard
output, the module's start-up lines, demo and selftest."""

import os
import re
import resource
import shutil
import subprocess

from harness import (CIPHER128, CIPHER192, CIPHER256, FAILED_STARTUP, KEY128, KEY192, KEY256,
                     PLAIN, STARTUP, Skipped, check, test)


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
    # --version loads nothing (so it works without a library: here a copy
    # of the program alone); with --lib it also names that library.
    r = cli.run("--version").expect(0, out=r"^aesmodule-cli [0-9]+\.[0-9]+\.[0-9]+\n$")
    check(r.err == b"", f"--version loaded the library\n{r.report()}")
    os.makedirs(cli.path("alone"))
    alone = shutil.copy(cli.program, cli.path("alone"))
    check(cli.run("--version", program=alone).out == r.out, "--version of the program alone")
    r = cli.run("--version", "--lib", cli.library).expect(
        0, out=r"^aesmodule-cli [0-9]+\.[0-9]+\.[0-9]+\nlibrary /[^\n]*, version [^\n]*, "
               r"status 0: operational, no key loaded\n$")
    check(r.text(r.err).startswith(STARTUP), f"--version --lib did not load the library\n{r.report()}")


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
def quiet(cli):
    """-q and --quiet leave out the module's start-up lines, "loaded" and
    the program's other notes, and nothing else: the results, errors and
    warnings stay."""
    for flag in ("-q", "--quiet"):
        cli.run(flag, "encrypt", KEY128, PLAIN).expect(0, out_exact=CIPHER128 + "\n", err="^$")
        # Under a sanitizer, whose mlock locks nothing, status warns of it.
        status_err = r"^aesmodule-cli: warning: the module's key page is not locked[^\n]*\n$" if cli.sanitizer else "^$"
        cli.run("status", flag).expect(0, out_exact="status 0: operational, no key loaded\n", err=status_err)
        cli.run(flag, "--startup-to-stdout", "decrypt", KEY128, CIPHER128).expect(
            0, out_exact=PLAIN + "\n", err="^$")
        request = cli.write("request.req", "[ENCRYPT]\n\nCOUNT = 0\nKEY = " + KEY128 + "\nPLAINTEXT = " + PLAIN + "\n")
        cli.run(flag, "cavp", "--request", request, "--out", cli.path("answer.rsp")).expect(0, out_exact="", err="^$")
        cli.run(flag, "encrypt", KEY128, PLAIN + "0").expect(1, err=r"^aesmodule-cli: error: BLOCKHEX: 33 hex digits")
        cli.run(flag, "encrypt", "--key-file", cli.path("nowhere"), PLAIN).expect(1, err=r"cannot open")
        r = cli.run(flag, "encrypt", KEY128, "--in", "-", "--out", cli.path("answer.rsp"), stdin=PLAIN.encode() + b"0")
        r.expect(1, err=r"^aesmodule-cli: error: standard input: ends in the middle of a byte")
    r = cli.run("-q", "-q", "status").expect(1, err=r"option --quiet given more than once")
    # Without it, the notes are there.
    r = cli.run("cavp", "--request", request, "--out", cli.path("answer.rsp")).expect(0)
    check(re.search(r"\naesmodule-cli: loaded [^\n]*\naesmodule-cli: [^\n]*request\.req: 1 vectors? answered into ",
                    r.text(r.err)), r.report())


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
    # The refusal names the failed test from the start-up lines, and what
    # to run next, also when --quiet keeps the lines off the screen.
    reason = (r"aesmodule-cli: error: the self-test that failed at start-up: library checksum \(Unable to find "
              r"signature file [^\n]*libaesmodule\.so[.0-9]*\.sha512\)\naesmodule-cli: error: check the library's "
              r"signatures, and how to mend them, with: aesmodule-cli verify " + re.escape(lib) + "\n")
    for quiet in ([], ["--quiet"], ["-q"]):
        for command in (["status"], ["encrypt", KEY128, PLAIN], ["selftest"]):
            r = cli.run(*quiet, "--lib", lib, *command).expect(3, err=reason)
            check((b"Initializing" in r.err) == (not quiet), f"start-up lines with {quiet}\n{r.report()}")
    r = cli.run("--startup-to-stdout", "--lib", lib, "status").expect(3)
    check(FAILED_STARTUP.search(r.text(r.out)), f"start-up lines not on stdout\n{r.report()}")


@test
def demo(cli):
    r = cli.run("demo").expect(0)
    check(re.fullmatch(r"(C\.[123] AES-(128|192|256): [0-9a-f]{32} -> [0-9a-f]{32} -> [0-9a-f]{32} OK\n){3}"
                       r"key wiped \(fips_setkey 0\), status 0: operational, no key loaded\ndemo passed\n",
                       r.text(r.out)), f"demo output\n{r.report()}")
    check(CIPHER256 in r.text(r.out), "demo lacks C.3")


# --- selftest -----------------------------------------------------------------------------

@test
def selftest(cli):
    r = cli.run("selftest").expect(0)
    lines = r.text(r.out).splitlines()
    check(len(lines) == 6 and lines[-1] == "selftest passed", r.report())
    for line, group in zip(lines, ("FIPS-197 Appendix C", "NIST CAVP ECB KAT", "no key loaded",
                                   "block lengths", "key lengths")):
        check(group in line and re.search(r": [0-9]+ checks OK$", line), f"group line '{line}'\n{r.report()}")


# --- The key page's lock ----------------------------------------------------------------

CAP_IPC_LOCK = 14
PR_CAPBSET_DROP = 24


def without_memory_lock():
    """In the child: a memory-lock limit of 0, and CAP_IPC_LOCK (which lets
    root lock past the limit) out of the bounding set, so that a root
    process does not get it back at exec either."""
    import ctypes
    resource.setrlimit(resource.RLIMIT_MEMLOCK, (0, 0))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_CAPBSET_DROP, CAP_IPC_LOCK, 0, 0, 0)


@test
def key_page_not_locked_warning(cli):
    """When the module cannot lock its key page (the memory-lock limit 0,
    without CAP_IPC_LOCK), status and selftest warn of it on standard
    error and give their usual results and exit code; with the page locked
    they say nothing of it. Under a sanitizer, whose runtime answers mlock
    with success and locks nothing, the page is never locked, and the
    warning says so: it reads what is locked, not what mlock answered."""
    probe = subprocess.run(["/bin/sh", "-c", "grep '^CapEff:' /proc/self/status"], capture_output=True,
                           text=True, preexec_fn=without_memory_lock)
    check(probe.returncode == 0, f"cannot read the capabilities: {probe.stderr}")
    if int(probe.stdout.split()[1], 16) >> CAP_IPC_LOCK & 1:
        raise Skipped("CAP_IPC_LOCK cannot be dropped here (it is inherited)")
    warning = (r"aesmodule-cli: warning: the module's key page is not locked in memory \(VmLck 0 kB after "
               r"loading\): a loaded key may be written to swap")
    for command, out in ((["status"], r"^status 0: operational, no key loaded\n$"),
                         (["selftest"], r"\nselftest passed\n$")):
        if cli.sanitizer:
            cli.run(*command).expect(0, out=out, err=warning)
        else:
            r = cli.run(*command).expect(0, out=out)
            check(b"warning" not in r.err, f"a warning with the page locked\n{r.report()}")
        cli.run(*command, preexec=without_memory_lock).expect(0, out=out, err=warning)
        # A warning is no note: --quiet keeps it.
        r = cli.run("--quiet", *command, preexec=without_memory_lock).expect(0, out=out, err="^" + warning)
