# SPDX-License-Identifier: Apache-2.0
"""Output files: never the input, never half-written, replaced only by a
complete result; devices and FIFOs written in place."""

import os
import resource
import signal
import stat
import threading

from harness import (CAVP_DIR, CIPHER128, KEY128, PLAIN, aes_ecb, check, files_in, random_blocks,
                     test)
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
    """--out naming the file that --in or --request reads, itself or through
    a symbolic or a hard link, is refused before anything is written or
    loaded; the file is unchanged."""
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
