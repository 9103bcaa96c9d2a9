# SPDX-License-Identifier: Apache-2.0
"""The cavp command: NIST CAVP response files checked, requests answered."""

import os
import re

from harness import CAVP_DIR, CIPHER128, KEY128, PLAIN, Skipped, check, test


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
    """Each fault of layout or value is named with its line, and the file is
    not run; as a request too, where a request could hold it."""
    k, p = "KEY = " + KEY128 + "\n", "PLAINTEXT = " + PLAIN + "\n"
    cases = [
        ("[ENCRYPT]\n\nCOUNT = 0\nKEY = 00\nPLAINTEXT = 00\nCIPHERTEXT = 00\n", r":4: KEY: 1 bytes; AES keys"),
        ("[CBC]\n", r":1: section \[CBC\]: only \[ENCRYPT\] and \[DECRYPT\]"),
        ("[ENCRYPT]\nCOUNT = 0\nIV = 00\n", r":3: field IV: .* another mode than ECB"),
        ("COUNT = 0\n", r":1: a record before any \[ENCRYPT\]"),
        ("[ENCRYPT]\nsomething\n", r":2: not a CAVP line"),
        ("[ENCRYPT]\nCOUNT = 0\nKEY = " + KEY128 + "\nPLAINTEXT = 0g\n", r":4: PLAINTEXT: not a hexadecimal digit at position 2"),
        ("# nothing\n", r"no test vectors in it"),
        ("\n" * 5000, r"no test vectors in it"),
        # Empty values: an empty PLAINTEXT and CIPHERTEXT would agree.
        ("[ENCRYPT]\nCOUNT = 0\n" + k + "PLAINTEXT =\nCIPHERTEXT =\n", r":4: PLAINTEXT has no value"),
        ("[DECRYPT]\nCOUNT = 0\n" + k + "CIPHERTEXT = \nPLAINTEXT = \n", r":4: CIPHERTEXT has no value"),
        ("[ENCRYPT]\nCOUNT = 0\n" + k + p + "CIPHERTEXT=\n", r":5: CIPHERTEXT has no value"),
        ("[ENCRYPT]\nCOUNT = 0\nKEY =\n" + p + "CIPHERTEXT = " + CIPHER128 + "\n", r":3: KEY has no value"),
        ("[ENCRYPT]\nCOUNT = 0\n" + k + "KEY = " + KEY128 + "\n", r":4: field KEY twice in one record"),
        ("[ENCRYPT]\nCOUNT = 0\n" + k + "#" * 70000 + "\n", r":4: a line longer than 65536 bytes"),
        ("[ENCRYPT]\nCOUNT = 0\n" + "# a comment\n" * 70 + k, r":2: a record of more than 64 lines"),
    ]
    for n, (text, message) in enumerate(cases):
        path = cli.write(f"malformed{n}.rsp", text)
        cli.run("cavp", path).expect(1, err=message, out=r"not run")
        # The same as a request (the answers taken out), where the fault
        # stays; no answer file is left.
        request = strip_answers(text)
        if re.search(r"CIPHERTEXT has no value", message) and "[ENCRYPT]" in text:
            continue
        r = cli.run("cavp", "--request", cli.write(f"malformed{n}.req", request), "--out", cli.path("answer.rsp"))
        r.expect(1, err=message.replace("no test vectors", "no requests"))
        check(not os.path.exists(cli.path("answer.rsp")), f"an answer was left\n{r.report()}")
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


@test
def cavp_memory_bounded(cli):
    """The reader holds one record at a time: 10 MB of blank lines, under a
    256 MiB address-space limit, are read to their end and found to hold no
    vectors (not an abort of a program out of memory). Natively only: the
    sanitizers cannot run under such a limit, and qemu-user ignores the
    limit of its guest."""
    if cli.emulator:
        raise Skipped("qemu-user ignores the guest's address-space limit")
    if cli.sanitizer:
        raise Skipped(f"the {cli.sanitizer} sanitizer cannot run under an address-space limit")
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
    path = cli.write("blank.rsp", b"\n" * 10_000_000)
    cli.run("cavp", path, preexec=limit).expect(1, out=r"blank\.rsp: not run", err=r"blank\.rsp: no test vectors in it")
    r = cli.run("cavp", "--request", path, "--out", cli.path("blank.answer"), preexec=limit)
    r.expect(1, err=r"blank\.rsp: no requests in it")
    check(not os.path.exists(cli.path("blank.answer")), "an answer was left")


@test
def cavp_fields_without_spaces(cli):
    """NAME=value is a field with or without the spaces (and tabs) around
    "=": a response file so written passes, and a request so written is
    answered, its own lines kept as they were."""
    with open(os.path.join(CAVP_DIR, "ECBVarKey192.rsp"), newline="") as f:
        original = f.read()
    n = count_vectors(original)
    variants = {"tight": lambda line: line.replace(" = ", "="), "left": lambda line: line.replace(" = ", " ="),
                "right": lambda line: line.replace(" = ", "= "), "tabs": lambda line: line.replace(" = ", "\t=\t")}
    for name, rewrite in variants.items():
        text = "".join(rewrite(line) for line in original.splitlines(keepends=True))
        cli.run("cavp", cli.write(f"{name}.rsp", text)).expect(0, out_exact=f"{name}.rsp: {n} passed, 0 failed\n")
        # The answer: the request's lines as they were, each record gaining
        # its answer line as the program writes it, with the spaces.
        r = cli.run("cavp", "--request", cli.write(f"{name}.req", strip_answers(text))).expect(0)
        expected, section = [], None
        for line in original.splitlines(keepends=True):
            if line.startswith("["):
                section = line.strip()[1:-1]
            answer = "CIPHERTEXT" if section == "ENCRYPT" else "PLAINTEXT"
            expected.append(line if line.startswith(answer + " = ") else rewrite(line))
        check(r.text(r.out) == "".join(expected), f"{name}: the answer differs\n{r.report()}")


@test
def cavp_monte_carlo_by_header(cli):
    """A Monte Carlo file is known by its header whatever it is called, and a
    file whose header names another test is not taken for Monte Carlo for
    its name; a file whose header names no test goes by its name."""
    (_, request, response), = monte_carlo_files(monte_carlo_seeds()[:1])
    req = cli.write("vectors.req", request)
    cli.run("cavp", "--request", req, "--out", cli.path("answers.rsp")).expect(
        0, err=r"vectors\.req: 200 Monte Carlo rounds answered")
    check(cli.read("answers.rsp").decode() == response, "the answers differ from OpenSSL's")
    cli.run("cavp", cli.path("answers.rsp")).expect(0, out_exact="answers.rsp: 200 passed, 0 failed\n")
    with open(os.path.join(CAVP_DIR, "ECBGFSbox128.rsp")) as f:
        gfsbox = f.read()
    cli.run("cavp", cli.write("ECBMCT-named.rsp", gfsbox)).expect(0, out_exact="ECBMCT-named.rsp: 14 passed, 0 failed\n")
    bare = response[response.index("[ENCRYPT]"):]
    cli.run("cavp", cli.write("ECBMCT-bare.rsp", bare)).expect(0, out_exact="ECBMCT-bare.rsp: 200 passed, 0 failed\n")
