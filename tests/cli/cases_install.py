# SPDX-License-Identifier: Apache-2.0
"""Finding the library, the manual page, the completion and an installed tree."""

import os
import re
import shlex
import shutil
import subprocess

from harness import Cli, check, test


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
    loader for libaesmodule.so.1 (LD_LIBRARY_PATH here); when the loader
    fails, the message names every place looked at. The loader fails here
    on a file of that name that is not a library, found on LD_LIBRARY_PATH
    before any copy that the machine has installed."""
    root = cli.path("loader")
    shutil.rmtree(root, ignore_errors=True)
    bindir, libdir, baddir = (os.path.join(root, d) for d in ("bin", "elsewhere", "broken"))
    for d in (bindir, libdir, baddir):
        os.makedirs(d)
    program = os.path.join(bindir, "aesmodule-cli")
    shutil.copy(cli.program, program)
    shutil.copy(cli.library, os.path.join(libdir, "libaesmodule.so.1"))
    shutil.copy(cli.library + ".sha512", os.path.join(libdir, "libaesmodule.so.1.sha512"))
    with open(os.path.join(baddir, "libaesmodule.so.1"), "w") as f:
        f.write("not a library\n")

    def run(directory):
        emulator = list(cli.emulator)
        env = dict(os.environ)
        if emulator:
            # The emulator passes the target's LD_LIBRARY_PATH with -E.
            emulator = [a if not a.startswith("LD_LIBRARY_PATH=") else a + ":" + directory for a in emulator]
        else:
            env["LD_LIBRARY_PATH"] = directory
        return Cli(program, emulator, cli.library, cli.work).run("status", env=env)
    r = run(libdir).expect(0, out_exact="status 0: operational, no key loaded\n")
    check(re.search(r"loaded [^\n]*elsewhere/libaesmodule\.so\.1\n", r.text(r.err)), r.report())
    run(baddir).expect(2, out_exact="", err=r"cannot find the library \(looked at [^\n]*bin/libaesmodule\.so\.1, "
                                           r"[^\n]*the loader's search path\): [^\n]*broken/libaesmodule\.so\.1")


# --- Manual page, completion, installation --------------------------------------------------

def help_options(cli):
    text = cli.run("--help").text(cli.run("--help").out)
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-h|-q)\b", text))
    commands = set(re.findall(r"^  ([a-z]+)\b", text.split("Options")[0], re.M))
    return options, commands


@test
def manual_and_completion(cli):
    """The manual page and the bash completion know every option and command
    of --help; the completion completes them; the page formats cleanly."""
    options, commands = help_options(cli)
    check({"--lib", "--key-file", "--key-stdin", "--key-format", "--in", "--out", "--binary", "--startup-to-stdout",
           "--request", "--expected", "--quiet", "-q", "--help", "-h", "--version"} <= options, f"options in --help: {options}")
    check(commands == {"status", "encrypt", "decrypt", "demo", "selftest", "cavp", "acvp", "verify"}, f"commands: {commands}")
    with open(os.path.join(cli.source, "cli", "aesmodule-cli.1")) as f:
        manual = f.read().replace("\\-", "-")
    with open(os.path.join(cli.source, "cli", "aesmodule-cli.bash-completion")) as f:
        completion_text = f.read()
    for word in sorted(options | commands):
        check(re.search(r"(?<![\w-])" + re.escape(word) + r"\b", manual), f"manual page lacks {word}")
        check(re.search(r"(?<![\w-])" + re.escape(word) + r"\b", completion_text), f"completion lacks {word}")

    def complete(*words):
        script = (f"source {shlex.quote(os.path.join(cli.source, 'cli', 'aesmodule-cli.bash-completion'))}\n"
                  f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); COMP_CWORD={len(words) - 1}\n"
                  "_aesmodule_cli; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        done = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, text=True, cwd=cli.work)
        check(done.returncode == 0, f"completion failed: {done.stderr}")
        return sorted(w for w in done.stdout.split("\n") if w)

    open(cli.path("a.rsp"), "w").close()
    open(cli.path("b.txt"), "w").close()
    open(cli.path("c.json"), "w").close()
    cases = [
        (["aesmodule-cli", "en"], ["encrypt"]),
        (["aesmodule-cli", "--lib", "x", "s"], ["selftest", "status"]),
        (["aesmodule-cli", "--ver"], ["--version"]),
        (["aesmodule-cli", "encrypt", "--key-"], ["--key-file", "--key-format", "--key-stdin"]),
        (["aesmodule-cli", "encrypt", "--key-format", ""], ["hex", "raw"]),
        (["aesmodule-cli", "--key-format", "raw", "en"], ["encrypt"]),
        (["aesmodule-cli", "cavp", ""], ["a.rsp"]),
        (["aesmodule-cli", "acvp", ""], ["c.json"]),
        (["aesmodule-cli", "acvp", "c.json", "--exp"], ["--expected"]),
        (["aesmodule-cli", "acvp", "c.json", "--expected", "c"], ["c.json"]),
        (["aesmodule-cli", "encrypt", "--in", "b"], ["b.txt"]),
        (["aesmodule-cli", "ver"], ["verify"]),
        (["aesmodule-cli", "verify", "b"], ["b.txt"]),
    ]
    for words, expected in cases:
        got = complete(*words)
        check(got == expected, f"completion of {words}: {got}, expected {expected}")
    if shutil.which("groff"):
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                               os.path.join(cli.source, "cli", "aesmodule-cli.1")],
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
