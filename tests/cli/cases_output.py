# SPDX-License-Identifier: Apache-2.0
"""Output files: never the input, never half-written, replaced only by a
complete result; devices and FIFOs written in place."""

import json
import os
import resource
import shlex
import signal
import stat
import subprocess
import threading

from harness import (CAVP_DIR, CIPHER128, KEY128, PLAIN, Skipped, aes_ecb, check, files_in, random_blocks,
                     test)
from cases_acvp import vector_set
from cases_cavp import strip_answers

PREVIOUS = b"the previous contents\n"


def previous_file(cli, directory, name, mode=0o640):
    """A file of PREVIOUS with mode, in a directory of its own."""
    os.makedirs(cli.path(directory), exist_ok=True)
    path = cli.write(os.path.join(directory, name), PREVIOUS)
    os.chmod(path, mode)
    return path


def check_unchanged(path, mode, names, r):
    with open(path, "rb") as f:
        data = f.read()
    check(data == PREVIOUS, f"{path} changed to {data[:64]!r}\n{r.report()}")
    check(stat.S_IMODE(os.stat(path).st_mode) == mode, f"{path} changed its mode\n{r.report()}")
    check(files_in(os.path.dirname(path)) == names,
          f"left in {os.path.dirname(path)}: {files_in(os.path.dirname(path))}\n{r.report()}")


def request_file(cli):
    """A request made from ECBMMT256.rsp, and its answer (about 13 KB)."""
    with open(os.path.join(CAVP_DIR, "ECBMMT256.rsp"), newline="") as f:
        response = f.read()
    return cli.write("MMT256.req", strip_answers(response)), response.encode()


@test
def output_same_file_as_input(cli):
    """--out naming the file that --in (a path, or standard input redirected
    from it), --request, or acvp's prompt or --expected reads, itself or
    through a symbolic or a hard link, is refused before anything is
    written or loaded; the file is unchanged."""
    data = random_blocks(4, 3)
    plain = cli.write("same.bin", data)
    os.symlink("same.bin", cli.path("symlink.bin"))
    os.link(plain, cli.path("hardlink.bin"))
    symlink, hardlink = cli.path("symlink.bin"), cli.path("hardlink.bin")
    for source, target in ((plain, plain), (plain, symlink), (symlink, plain), (plain, hardlink),
                           (hardlink, symlink)):
        r = cli.run("encrypt", KEY128, "--binary", "--in", source, "--out", target)
        r.expect(1, out_exact="", err=r"error: --out [^\n]* is the same file as --in [^\n]*; nothing written")
        check(b"Initializing" not in r.err, f"the library was loaded\n{r.report()}")
        check(cli.read("same.bin") == data, f"--in {source} --out {target} changed the file\n{r.report()}")
    request, _ = request_file(cli)
    with open(request, "rb") as f:
        original = f.read()
    os.symlink("MMT256.req", cli.path("request-link"))
    for target in (request, cli.path("request-link")):
        r = cli.run("cavp", "--request", request, "--out", target)
        r.expect(1, out_exact="", err=r"--out [^\n]* is the same file as --request [^\n]*MMT256\.req")
        check(cli.read("MMT256.req") == original, f"the request changed\n{r.report()}")
    # Standard input redirected from the file: encrypt --in - --out F < F.
    for target in (plain, symlink, hardlink):
        r = cli.run("encrypt", KEY128, "--binary", "--in", "-", "--out", target,
                    preexec=lambda: os.dup2(os.open(plain, os.O_RDONLY), 0))
        r.expect(1, out_exact="", err=r"error: --out [^\n]* is the same file as --in -; nothing written")
        check(cli.read("same.bin") == data, f"--in - < same.bin --out {target} changed the file\n{r.report()}")
    # acvp: the prompt and the expected results, by name and by link.
    prompt, expected = vector_set(["ECBGFSbox128.rsp"], mct=False)
    prompt_path = cli.write("prompt.json", json.dumps(prompt))
    expected_path = cli.write("expected.json", json.dumps(expected))
    os.symlink("expected.json", cli.path("expected-link.json"))
    os.link(expected_path, cli.path("expected-hardlink.json"))
    os.symlink("prompt.json", cli.path("prompt-link.json"))
    for target, source in ((expected_path, "--expected"), (cli.path("expected-link.json"), "--expected"),
                           (cli.path("expected-hardlink.json"), "--expected"), (prompt_path, ""),
                           (cli.path("prompt-link.json"), "")):
        for expected_arg in (expected_path, cli.path("expected-link.json")):
            r = cli.run("acvp", prompt_path, "--expected", expected_arg, "--out", target)
            r.expect(1, out_exact="", err=rf"error: --out [^\n]* is the same file as {source}[^\n]*"
                                          rf"\.json; nothing written")
            check(b"Initializing" not in r.err, f"the library was loaded\n{r.report()}")
            check(json.loads(cli.read("expected.json")) == expected and json.loads(cli.read("prompt.json")) == prompt,
                  f"acvp --out {target} changed an input\n{r.report()}")
    # Terminals and /dev/null read and write independently.
    cli.run("encrypt", KEY128, "--in", "/dev/null", "--out", "/dev/null").expect(0, out_exact="")


@test
def output_file_replaced_only_when_complete(cli):
    """After each error an existing --out file keeps its contents and mode,
    no file is made where there was none, and no temporary file is left. A
    complete result replaces the file (the regular file a symbolic link
    names, the link staying a link) and keeps its mode; a new file gets the
    mode the umask gives. /dev/null stays the device, and a FIFO stays a
    FIFO and carries the blocks."""
    data = random_blocks(3, 4)
    unsigned = cli.unsigned_library()
    errors = [
        (["--in", "-"], b"zz" + data.hex().encode(), 1),          # bad at its first byte
        (["--in", "-", "--binary"], data + b"12345", 1),          # a trailing partial block
        (["--in", "-"], data.hex().encode() + b"0", 1),           # half a byte
        (["--lib", cli.path("nowhere.so"), "--in", "-"], data.hex().encode(), 2),
        (["--lib", unsigned, "--in", "-"], data.hex().encode(), 3),
    ]
    for n, (options, stdin, rc) in enumerate(errors):
        target = previous_file(cli, f"error{n}", "blocks.out")
        r = cli.run("encrypt", KEY128, *options, "--out", target, stdin=stdin).expect(rc)
        check_unchanged(target, 0o640, ["blocks.out"], r)
        os.symlink("blocks.out", os.path.join(cli.path(f"error{n}"), "link"))
        r = cli.run("encrypt", KEY128, *options, "--out", cli.path(f"error{n}/link"), stdin=stdin).expect(rc)
        check_unchanged(target, 0o640, ["blocks.out", "link"], r)
        r = cli.run("encrypt", KEY128, *options, "--out", cli.path(f"error{n}/new.out"), stdin=stdin).expect(rc)
        check(files_in(cli.path(f"error{n}")) == ["blocks.out", "link"], f"a new file was left\n{r.report()}")

    expected = aes_ecb(bytes.fromhex(KEY128), data, True)
    umask027 = lambda: os.umask(0o027)  # noqa: E731
    target = previous_file(cli, "complete", "blocks.out", mode=0o604)
    os.symlink("blocks.out", cli.path("complete/link"))
    for out in (target, cli.path("complete/link")):
        cli.run("encrypt", KEY128, "--binary", "--in", "-", "--out", out, stdin=data, preexec=umask027).expect(0)
        check(cli.read("complete/blocks.out") == expected, "the result did not replace the file")
        check(stat.S_IMODE(os.stat(target).st_mode) == 0o604, "the replaced file lost its mode")
        check(os.path.islink(cli.path("complete/link")), "the symbolic link was replaced")
    cli.run("encrypt", KEY128, "--binary", "--in", "-", "--out", cli.path("complete/new.out"), stdin=data,
            preexec=umask027).expect(0)
    check(stat.S_IMODE(os.stat(cli.path("complete/new.out")).st_mode) == 0o640, "a new file's mode ignores the umask")
    check(files_in(cli.path("complete")) == ["blocks.out", "link", "new.out"], files_in(cli.path("complete")))

    cli.run("encrypt", KEY128, PLAIN, "--out", "/dev/null").expect(0, out_exact="")
    check(stat.S_ISCHR(os.stat("/dev/null").st_mode), "/dev/null is no longer a device")
    fifo = cli.path("blocks.fifo")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
    reader.start()
    r = cli.run("encrypt", KEY128, PLAIN, "--out", fifo)
    reader.join(timeout=60)
    r.expect(0, out_exact="")
    check(got == [(CIPHER128 + "\n").encode()], f"through the FIFO: {got}")
    check(stat.S_ISFIFO(os.stat(fifo).st_mode), "the FIFO was replaced")


@test
def output_write_failure(cli):
    """A write that fails part way (past a file-size limit; on a full device)
    is reported with its own error; the previous file is unchanged and no
    temporary file is left. The limit's signal, SIGXFSZ, is ignored by the
    test for the program, and then left at its default, which the program
    must not die of."""
    def limit(ignore):
        def set_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
            if ignore:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        return set_limit
    request, answer = request_file(cli)
    check(len(answer) > 4096, "the answer fits the limit")
    data = random_blocks(1000, 5)
    for ignore in (True, False):
        for n, (command, stdin) in enumerate(((["encrypt", KEY128, "--binary", "--in", "-"], data),
                                              (["cavp", "--request", request], b""))):
            directory = f"limit{n}-{ignore}"
            target = previous_file(cli, directory, "answer.out")
            r = cli.run(*command, "--out", target, stdin=stdin, preexec=limit(ignore))
            r.expect(1, err=r"error: cannot write [^\n]*answer\.out: File too large\n")
            check_unchanged(target, 0o640, ["answer.out"], r)
            r = cli.run(*command, "--out", cli.path(f"{directory}/new.out"), stdin=stdin, preexec=limit(ignore))
            r.expect(1, err=r"cannot write [^\n]*new\.out: File too large\n")
            check(files_in(cli.path(directory)) == ["answer.out"], f"a new file was left\n{r.report()}")
    for command, stdin in ((["encrypt", KEY128, "--binary", "--in", "-"], data), (["cavp", "--request", request], b"")):
        cli.run(*command, "--out", "/dev/full", stdin=stdin).expect(
            1, err=r"error: cannot write /dev/full: No space left on device\n")
        cli.run(*command, stdin=stdin, preexec=lambda: os.dup2(os.open("/dev/full", os.O_WRONLY), 1)).expect(
            1, err=r"error: cannot write standard output: No space left on device\n")


def shell_command(cli, *args):
    """The program and args as words of a shell command line."""
    return " ".join(shlex.quote(a) for a in cli.emulator + [cli.program] + list(args))


@test
def output_to_descriptors(cli):
    """--out naming standard output, standard error or /dev/fd/N (or -)
    writes to that descriptor, after what was written to it before: a log
    that the shell opened (> or >>) keeps its earlier lines and gets the
    later ones after the result. A descriptor that is not open, or is open
    for reading only, is an error; a descriptor on the file the blocks are
    read from is refused, as the file itself is."""
    result = CIPHER128 + "\n"
    cases = [("/dev/stdout", 1), ("-", 1), ("/dev/fd/1", 1), ("/dev/stderr", 2), ("/dev/fd/3", 3)]
    for n, (out, fd) in enumerate(cases):
        for redirect in (">", ">>"):
            log = cli.write(f"log{n}", "earlier\n")
            # Everything else of the program to a file of its own, but its
            # start-up lines when the result shares standard error.
            other = "" if fd == 2 else f" 2>{shlex.quote(cli.path('stderr'))}"
            script = (f"{{ echo header >&{fd}; {shell_command(cli, 'encrypt', KEY128, PLAIN, '--out', out)}"
                      f"{other}; echo rc=$? >&{fd}; echo footer >&{fd}; }} {fd}{redirect}{shlex.quote(log)}")
            subprocess.run(["/bin/sh", "-c", script], check=True, timeout=600)
            text = cli.read(f"log{n}").decode("latin-1")
            before = ("earlier\n" if redirect == ">>" else "") + "header\n"
            check(text.startswith(before) and text.endswith(result + "rc=0\nfooter\n"),
                  f"--out {out} with {fd}{redirect}log: the log holds {text!r}")
            if fd == 2:
                check("Initializing...\n" in text, f"no start-up lines beside the result: {text!r}")
            else:
                check(text == before + result + "rc=0\nfooter\n", f"--out {out}: the log holds {text!r}")
    cli.run("encrypt", KEY128, PLAIN, "--out", "/dev/fd/97").expect(
        1, out_exact="", err=r"error: cannot write /dev/fd/97: Bad file descriptor\n")
    # Standard input, the read end of a pipe here.
    cli.run("encrypt", KEY128, PLAIN, "--out", "/dev/fd/0").expect(
        1, err=r"error: cannot write /dev/fd/0: the descriptor is open for reading only\n")
    plain = cli.write("plain.hex", PLAIN + "\n")
    # The input appended to itself would grow as long as it is read.
    for out in ("-", "/dev/stdout"):
        r = cli.run("encrypt", KEY128, "--in", plain, "--out", out,
                    preexec=lambda: os.dup2(os.open(plain, os.O_WRONLY | os.O_APPEND), 1))
        r.expect(1, err=r"error: --out [^\n]* is the same file as --in [^\n]*plain\.hex; nothing written")
        check(cli.read("plain.hex") == (PLAIN + "\n").encode(), f"the input changed\n{r.report()}")


@test
def output_removed_on_signal(cli):
    """SIGINT, SIGTERM, SIGHUP or SIGPIPE while the output is being
    written removes the temporary file and ends the program as the signal
    does; the file that was there is unchanged, and a new one is not made.
    A signal that was ignored when the program started stays ignored."""
    data = random_blocks(5000, 6)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
        for existing in (True, False):
            directory = f"signal-{sig.name}-{existing}"
            os.makedirs(cli.path(directory), exist_ok=True)
            target = previous_file(cli, directory, "blocks.out") if existing else cli.path(f"{directory}/blocks.out")
            process = subprocess.Popen(cli.emulator + [cli.program, "encrypt", KEY128, "--binary", "--in", "-",
                                                       "--out", target],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                # Blocks written, some results with them; the program then
                # waits for more. "loaded" is printed once the output is open.
                process.stdin.write(data)
                process.stdin.flush()
                err = b""
                while b"aesmodule-cli: loaded" not in err:
                    line = process.stderr.readline()
                    check(line != b"", f"the program ended early: {err!r}")
                    err += line
                held = files_in(cli.path(directory))
                check(len(held) == 1 + existing, f"no temporary file while writing: {held}")
                process.send_signal(sig)
                process.wait(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
                process.stdin.close()
                rest = process.stderr.read()
                process.stdout.close()
                process.stderr.close()
            check(process.returncode == -sig, f"{sig.name}: exit status {process.returncode}, "
                                              f"not that of the signal\n{(err + rest).decode('latin-1')}")
            left = files_in(cli.path(directory))
            if existing:
                with open(target, "rb") as f:
                    check(f.read() == PREVIOUS, f"{sig.name}: {target} changed")
            check(left == (["blocks.out"] if existing else []), f"{sig.name}: left in {directory}: {left}")
    # Ignored before the program started (nohup), SIGHUP stays ignored.
    process = subprocess.Popen(cli.emulator + [cli.program, "encrypt", KEY128, "--binary", "--in", "-", "--out",
                                               cli.path("nohup.out")],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    err = b""
    while b"aesmodule-cli: loaded" not in err:
        line = process.stderr.readline()
        check(line != b"", f"the program ended early: {err!r}")
        err += line
    process.send_signal(signal.SIGHUP)
    out, rest = process.communicate(data, timeout=60)
    check(process.returncode == 0, f"an ignored SIGHUP ended the program: {process.returncode} {rest!r}")
    check(cli.read("nohup.out") == aes_ecb(bytes.fromhex(KEY128), data, True), "the output after SIGHUP")


@test
def output_hard_links_refused(cli):
    """A regular --out file with a second hard link is refused before
    anything is written or loaded: replacing it would break the link, and
    writing it in place could leave it half-written. Both names keep the
    file as it was."""
    target = previous_file(cli, "links", "blocks.out")
    os.link(target, cli.path("links/other-name"))
    request, _ = request_file(cli)
    for command in (["encrypt", KEY128, PLAIN], ["cavp", "--request", request]):
        r = cli.run(*command, "--out", target)
        r.expect(1, out_exact="", err=r"error: --out [^\n]*blocks\.out has 2 hard links: replacing it would "
                                      r"break them[^\n]*nothing written")
        check(b"Initializing" not in r.err, f"the library was loaded\n{r.report()}")
        check_unchanged(target, 0o640, ["blocks.out", "other-name"], r)
        check(os.stat(target).st_ino == os.stat(cli.path("links/other-name")).st_ino, "the link was broken")


@test
def output_keeps_owner(cli):
    """A replaced file keeps its owner and group, and then its mode (a
    change of owner clears the set-group-ID bit, which must come back), as
    root gives them. A user who may not give a file away is warned that the
    new file is its own."""
    if os.getuid() != 0:
        raise Skipped("only root may give a file to another owner")
    data = random_blocks(2, 7)
    expected = aes_ecb(bytes.fromhex(KEY128), data, True)
    for uid, gid, mode in ((65534, 65534, 0o640), (1234, 5678, 0o2750), (0, 65534, 0o604)):
        target = previous_file(cli, f"owner-{uid}-{gid}", "blocks.out", mode=mode)
        os.chown(target, uid, gid)
        os.chmod(target, mode)
        r = cli.run("encrypt", KEY128, "--binary", "--in", "-", "--out", target, stdin=data).expect(0)
        check(b"warning" not in r.err, f"a warning as root\n{r.report()}")
        st = os.stat(target)
        check(cli.read(f"owner-{uid}-{gid}/blocks.out") == expected, "the result did not replace the file")
        check((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)) == (uid, gid, mode),
              f"replaced as uid {st.st_uid}, gid {st.st_gid}, mode {stat.S_IMODE(st.st_mode):o}; "
              f"was uid {uid}, gid {gid}, mode {mode:o}")
    # As uid 65534, in a directory it may write, over a file of root's.
    directory = cli.path("given-away")
    os.makedirs(directory)
    os.chmod(directory, 0o777)
    target = cli.write("given-away/blocks.out", PREVIOUS)
    os.chmod(target, 0o666)

    def as_another_user():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    probe = subprocess.run(["/bin/sh", "-c", 'test -r "$1" && test -r "$2" && test -x "$3"', "sh",
                            cli.program, cli.library, cli.work], preexec_fn=as_another_user)
    if probe.returncode != 0:
        return  # the build tree is out of that user's reach (a private directory above it)
    r = cli.run("encrypt", KEY128, "--binary", "--in", "-", "--out", target, stdin=data, preexec=as_another_user)
    r.expect(0, err=r"aesmodule-cli: warning: --out [^\n]*blocks\.out: the new file belongs to uid 65534, "
                    r"gid 65534, not to uid 0, gid 0 as the one it replaces")
    check(cli.read("given-away/blocks.out") == expected, "the result did not replace the file")
