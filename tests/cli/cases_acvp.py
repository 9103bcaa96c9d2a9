# SPDX-License-Identifier: Apache-2.0
"""The acvp command: ACVP-AES-ECB 1.0 vector sets answered, compared with
expected results, and malformed ones refused.

NIST's own sample vector set, tests/data/acvp/ACVP-AES-ECB-1.0 (its
README.md gives the source), is answered and compared with NIST's expected
results. Beside it, vector sets are built in the same layout from the NIST
CAVP AES ECB response files of python3-cryptography-vectors
(CAVP_DIR: each [ENCRYPT] or [DECRYPT] section of the KAT files GFSbox,
KeySbox, VarKey, VarTxt and of the multi-block MMT files becomes an AFT
group), and MCT groups whose expected results come from the Monte Carlo
oracle (OpenSSL through python3-cryptography) seeded from the MMT files.
"""

import json
import os
import random
import re

from harness import CAVP_DIR, check, files_in, test
from cases_cavp import cavp_files, monte_carlo_oracle, monte_carlo_seeds


def rsp_sections(name):
    """(direction, key bits, [(key, pt, ct)]) per section of a CAVP file."""
    sections, section, record = [], None, {}
    with open(os.path.join(CAVP_DIR, name)) as f:
        for line in f:
            s = line.strip()
            if s in ("[ENCRYPT]", "[DECRYPT]"):
                section = ("encrypt" if s == "[ENCRYPT]" else "decrypt", [])
                sections.append(section)
            m = re.match(r"(KEY|PLAINTEXT|CIPHERTEXT) = (\w+)$", s)
            if m:
                record[m.group(1)] = m.group(2).upper()
                if len(record) == 3:
                    section[1].append((record["KEY"], record["PLAINTEXT"], record["CIPHERTEXT"]))
                    record = {}
    return [(d, 4 * len(cases[0][0]), cases) for d, cases in sections]


def vector_set(files=None, mct=True, seed=1):
    """A prompt and its expected results: AFT groups from the CAVP files (all
    15 by default), MCT groups for each key size and direction; tcIds
    numbered across the groups in a shuffled order, as NIST's are."""
    groups = []
    for name in files or cavp_files():
        for direction, bits, cases in rsp_sections(name):
            groups.append(("AFT", direction, bits, cases))
    if mct:
        for key, pt, ct in monte_carlo_seeds():
            for direction, data in (("encrypt", pt), ("decrypt", ct)):
                groups.append(("MCT", direction, 8 * len(key), [(key, data)]))
    total = sum(len(cases) for *_, cases in groups)
    ids = list(range(1, total + 1))
    random.Random(seed).shuffle(ids)
    prompt = {"vsId": 42, "algorithm": "ACVP-AES-ECB", "revision": "1.0", "isSample": True, "testGroups": []}
    expected = {"vsId": 42, "algorithm": "ACVP-AES-ECB", "revision": "1.0", "isSample": True, "testGroups": []}
    for tg_id, (kind, direction, bits, cases) in enumerate(groups, 1):
        asked, answers = [], []
        given, answer = ("pt", "ct") if direction == "encrypt" else ("ct", "pt")
        for case in cases:
            tc_id = ids.pop()
            if kind == "AFT":
                key, pt, ct = case
                values = {"pt": pt, "ct": ct}
                asked.append({"tcId": tc_id, given: values[given], "key": key})
                answers.append({"tcId": tc_id, answer: values[answer]})
            else:
                key, data = case
                asked.append({"tcId": tc_id, given: data.hex().upper(), "key": key.hex().upper()})
                rounds = monte_carlo_oracle(key, data, direction == "encrypt")
                answers.append({"tcId": tc_id, "resultsArray": [
                    {"key": k.hex().upper(), given: i.hex().upper(), answer: o.hex().upper()}
                    for k, i, o in rounds]})
        prompt["testGroups"].append({"tgId": tg_id, "testType": kind, "direction": direction, "keyLen": bits,
                                     "tests": asked})
        expected["testGroups"].append({"tgId": tg_id, "tests": answers})
    return prompt, expected


def answers_by_id(vector_set):
    return {(g["tgId"], t["tcId"]): t for g in vector_set["testGroups"] for t in g["tests"]}


def check_submission(r, text, expected, vs_id=42):
    """text is a submission answering every case exactly as expected."""
    try:
        submission = json.loads(text)
    except ValueError as e:
        check(False, f"the answer is not JSON ({e})\n{r.report()}")
    check(isinstance(submission, list) and len(submission) == 2 and submission[0] == {"acvVersion": "1.0"},
          f"not a submission: {text[:200]}")
    answered = submission[1]
    check({k: answered.get(k) for k in ("vsId", "algorithm", "revision")} ==
          {"vsId": vs_id, "algorithm": "ACVP-AES-ECB", "revision": "1.0"}, f"vector set header {text[:200]}")
    got, want = answers_by_id(answered), answers_by_id(expected)
    check(set(got) == set(want), f"answered {len(got)} cases, expected {len(want)}")
    for key, answer in want.items():
        check(got[key] == answer, f"tgId {key[0]}, tcId {key[1]}: {json.dumps(got[key])[:300]}, "
                                  f"expected {json.dumps(answer)[:300]}")


def check_broken_answer(cli, prompt_path, expected, tg_id, index, field, mct_round=None, out=None):
    """Runs acvp against expected with one hex digit of one answer changed:
    case index of group tg_id, its field, or that field of Monte Carlo
    round mct_round. The run exits 4, names the case by tgId and tcId as its
    first mismatch and counts it as the one failure of its group. Returns
    the run's output."""
    broken = json.loads(json.dumps(expected))
    group = next(g for g in broken["testGroups"] if g["tgId"] == tg_id)
    case = group["tests"][index]
    record = case if mct_round is None else case["resultsArray"][mct_round]
    record[field] = record[field][:-1] + ("0" if record[field][-1] != "0" else "1")
    path = cli.write(f"broken-{tg_id}-{index}.json", json.dumps(broken))
    r = cli.run("acvp", prompt_path, "--expected", path, *(("--out", out) if out else ())).expect(4)
    text = r.text(r.out)
    what = field if mct_round is None else rf"resultsArray\[{mct_round}\]\.{field}"
    check(re.search(rf"^first mismatch: tgId {tg_id}, tcId {case['tcId']}: {what} [0-9A-F]+, "
                    r"expected [0-9A-F]+$", text, re.M), r.report())
    check(re.search(rf"^tgId {tg_id}: {len(group['tests']) - 1} passed, 1 failed$", text, re.M), r.report())
    return r, text


def nist_sample(cli):
    """Paths and contents of NIST's sample prompt and expected results."""
    folder = os.path.join(cli.source, "tests", "data", "acvp", "ACVP-AES-ECB-1.0")
    paths = [os.path.join(folder, name) for name in ("prompt.json", "expectedResults.json")]
    documents = []
    for path in paths:
        with open(path) as f:
            documents.append(json.load(f))
    return paths, documents


@test
def acvp_nist_sample(cli):
    """NIST's sample vector set is answered as NIST's expected results
    answer it: all 2,144 cases of its 36 groups (AFT inputs of 1 to 10
    blocks, and MCT), both directions at each key size; --expected counts
    every group as passed, and the submission written holds each answer."""
    (prompt_path, expected_path), (prompt, expected) = nist_sample(cli)
    groups = prompt["testGroups"]
    total = sum(len(g["tests"]) for g in groups)
    check(total == 2144 and len(groups) == 36, f"{total} cases in {len(groups)} groups")
    check({(g["testType"], g["direction"], g["keyLen"]) for g in groups} ==
          {(t, d, k) for t in ("AFT", "MCT") for d in ("encrypt", "decrypt") for k in (128, 192, 256)},
          "the sample no longer covers every kind of group")
    out = cli.path("response.json")
    r = cli.run("acvp", prompt_path, "--expected", expected_path, "--out", out).expect(0)
    want = [f"tgId {g['tgId']}: {len(g['tests'])} passed, 0 failed" for g in groups]
    check(r.text(r.out).splitlines() == want + ["total: 2144 passed, 0 failed in 36 groups"], r.report())
    check_submission(r, cli.read("response.json").decode(), expected, vs_id=prompt["vsId"])


@test
def acvp_nist_sample_mismatch(cli):
    """A broken value in NIST's expected results, in a ten-block AFT answer
    (its last block) or in one record of a Monte Carlo resultsArray, is
    named by tgId and tcId and counted in its group, and the run exits 4."""
    (prompt_path, _), (prompt, expected) = nist_sample(cli)
    groups = {g["tgId"]: g for g in prompt["testGroups"]}
    aft = next((g["tgId"], i) for g in prompt["testGroups"] if g["testType"] == "AFT"
               for i, t in enumerate(g["tests"]) if len(t.get("pt", t.get("ct", ""))) == 10 * 32)
    mct = next((g["tgId"], 0) for g in prompt["testGroups"]
               if g["testType"] == "MCT" and g["direction"] == "decrypt" and g["keyLen"] == 192)
    for tg_id, index, mct_round in (aft + (None,), mct + (41,)):
        field = "ct" if groups[tg_id]["direction"] == "encrypt" else "pt"
        r, text = check_broken_answer(cli, prompt_path, expected, tg_id, index, field, mct_round)
        check(text.endswith("total: 2143 passed, 1 failed in 36 groups\n"), r.report())


@test
def acvp_vector_sets(cli):
    """A vector set of every CAVP ECB section as AFT groups (multi-block MMT
    inputs among them) and MCT groups for each key size and direction is
    answered as the CAVP files and the OpenSSL oracle answer it, in upper
    case, bare or wrapped, to a file or standard output; --expected counts
    every group and the total as passed."""
    prompt, expected = vector_set()
    aft = sum(len(g["tests"]) for g in prompt["testGroups"] if g["testType"] == "AFT")
    check(aft == 2138 and len(prompt["testGroups"]) == 30 + 6, f"{aft} AFT cases in {len(prompt['testGroups'])} groups")
    bare = cli.write("prompt.json", json.dumps(prompt))
    r = cli.run("acvp", bare, "--out", cli.path("response.json")).expect(0, out_exact="")
    check_submission(r, cli.read("response.json").decode(), expected)
    wrapped = cli.write("wrapped.json", json.dumps([{"acvVersion": "1.0"}, prompt], indent=2))
    r = cli.run("acvp", wrapped).expect(0)
    check(r.out == cli.read("response.json"), "a wrapped prompt answered otherwise than the bare one")
    for name, document in (("expected.json", expected), ("expected-wrapped.json", [{"acvVersion": "1.0"}, expected])):
        r = cli.run("acvp", bare, "--expected", cli.write(name, json.dumps(document))).expect(0)
        lines = r.text(r.out).splitlines()
        want = [f"tgId {g['tgId']}: {len(g['tests'])} passed, 0 failed" for g in prompt["testGroups"]]
        check(lines == want + [f"total: {aft + 6} passed, 0 failed in 36 groups"], r.report())


@test
def acvp_expected_mismatch(cli):
    """One broken expected value, in a multi-block AFT answer (its last
    block) or in one Monte Carlo round, is named by tgId and tcId, counted in
    its group, and exits 4; the answers are still written with --out."""
    prompt, expected = vector_set(["ECBMMT192.rsp", "ECBGFSbox128.rsp"])
    bare = cli.write("prompt.json", json.dumps(prompt))
    aft = next(g for g in expected["testGroups"] if prompt["testGroups"][g["tgId"] - 1]["direction"] == "decrypt")
    mct = expected["testGroups"][-4]  # MCT 192 encrypt: ct is its output
    for name, group, field in (("aft", aft, "pt"), ("mct", mct, "ct")):
        out = cli.path(f"response-{name}.json")
        r, text = check_broken_answer(cli, bare, expected, group["tgId"], 4 if name == "aft" else 0, field,
                                      None if name == "aft" else 63, out)
        check(text.endswith(" passed, 1 failed in 10 groups\n"), r.report())
        check_submission(r, cli.read(f"response-{name}.json").decode(), expected)


@test
def acvp_malformed(cli):
    """Each fault of a prompt (and of expected results) exits 1 with a
    message that names the group and the case, before anything is answered:
    the output file is not left, and one already there is unchanged."""
    prompt, expected = vector_set(["ECBGFSbox128.rsp", "ECBMMT256.rsp"], mct=False)
    last = prompt["testGroups"][-1]  # MMT256 decrypt
    tg, tc = last["tgId"], last["tests"][-1]["tcId"]
    at = rf"tgId {tg}, tcId {tc}: "

    def edited(change):
        document = json.loads(json.dumps(prompt))
        change(document, document["testGroups"][-1], document["testGroups"][-1]["tests"][-1])
        return json.dumps(document)

    def setter(where, name, value):
        def change(document, group, case):
            target = {"set": document, "group": group, "case": case}[where]
            if value is None:
                del target[name]
            else:
                target[name] = value
        return change

    ct = last["tests"][-1]["ct"]
    cases = [
        (json.dumps(prompt)[:-1], r"prompt\.json: not JSON: "),
        ("[1, 2]", r"prompt\.json: neither a vector set nor"),
        (edited(setter("set", "algorithm", "ACVP-AES-CBC")), r'algorithm "ACVP-AES-CBC": only ACVP-AES-ECB'),
        (edited(setter("set", "revision", "2.0")), r'revision "2\.0" of ACVP-AES-ECB: only 1\.0'),
        (edited(setter("set", "testGroups", None)), r'missing "testGroups"'),
        (edited(setter("group", "direction", None)), rf'tgId {tg}: missing "direction"'),
        (edited(setter("group", "testType", "CTR")), rf'tgId {tg}: testType "CTR": only AFT and MCT'),
        (edited(setter("group", "keyLen", 64)), rf"tgId {tg}: keyLen 64: AES keys are"),
        (edited(setter("case", "key", None)), at + r'missing "key"'),
        (edited(setter("case", "ct", None)), at + r'missing "ct"'),
        (edited(setter("case", "tcId", "1")), rf'tgId {tg}, tcId \?: "tcId" is not an integer'),
        (edited(setter("case", "key", "00" * 31)), at + r"key: 31 bytes, expected 32"),
        (edited(setter("case", "ct", ct + "00")), at + r"ct: [0-9]+ bytes, not a whole number of 16-byte blocks"),
        (edited(setter("case", "ct", "")), at + r"ct: 0 bytes, not a whole number"),
        (edited(setter("case", "ct", ct + "0")), at + r"ct: an odd number of hex digits"),
        (edited(setter("case", "ct", ct[:-2] + "G0")), at + rf"ct: not a hexadecimal digit at position {len(ct) - 1}"),
    ]
    # A Monte Carlo case holds one block.
    mct, _ = vector_set(["ECBGFSbox128.rsp"], mct=True)
    mct["testGroups"][-1]["tests"][0]["ct"] *= 2
    where = rf"tgId {mct['testGroups'][-1]['tgId']}, tcId {mct['testGroups'][-1]['tests'][0]['tcId']}: "
    cases.append((json.dumps(mct), where + r"ct: 32 bytes, expected 16"))
    out = cli.path("response.json")
    for text, message in cases:
        path = cli.write("prompt.json", text)
        r = cli.run("acvp", path, "--out", out).expect(1, err=message, out_exact="")
        check(files_in(cli.work) == ["prompt.json"], f"files left: {files_in(cli.work)}\n{r.report()}")
        cli.write("response.json", "old\n")
        cli.run("acvp", path, "--out", out).expect(1, err=message)
        check(cli.read("response.json") == b"old\n", "the file there was changed")
        os.remove(out)
    # Expected results with a case lacking its answer, or not ACVP-AES-ECB.
    bare = cli.write("prompt.json", json.dumps(prompt))
    broken = json.loads(json.dumps(expected))
    del broken["testGroups"][-1]["tests"][-1]["pt"]
    broken_path = cli.write("expected.json", json.dumps(broken))
    cli.run("acvp", bare, "--expected", broken_path, "--out", out).expect(1, err=at + r'missing "pt"', out_exact="")
    broken = dict(expected, algorithm="ACVP-AES-CBC")
    cli.run("acvp", bare, "--expected", cli.write("expected.json", json.dumps(broken)), "--out", out).expect(
        1, err=r'expected\.json: algorithm "ACVP-AES-CBC"', out_exact="")
    check(files_in(cli.work) == ["expected.json", "prompt.json"], f"files left: {files_in(cli.work)}")
    cli.run("acvp", cli.path("missing.json")).expect(1, err=r"cannot open [^\n]*missing\.json")
    cli.run("acvp").expect(1, err=r"missing PROMPT\.json")
    cli.run("acvp", bare, "--expected", broken_path, "--out", "-").expect(1, err=r"give --out a file")
    # --expected belongs to acvp alone; --help tells of both.
    cli.run("encrypt", "--expected", broken_path).expect(1, err=r"option --expected does not apply to 'encrypt'")
    help_text = " ".join(cli.run("--help").text(cli.run("--help").out).split())
    check("acvp PROMPT.json [--out RESPONSE.json] [--expected EXPECTED.json]" in help_text, help_text)


@test
def acvp_expected_unanswered(cli):
    """With --expected, every expected case that the prompt did not ask is a
    failure named by tgId and tcId: a prompt of one group of NIST's sample,
    a group with cases missing, or a case missing from a group. An expected
    file that lacks a case fails that case. A vector set with no groups, or
    a group with no cases, is an error: it would pass without a check."""
    (prompt_path, expected_path), (prompt, expected) = nist_sample(cli)
    first = prompt["testGroups"][0]
    one_group = dict(prompt, testGroups=[first])
    r = cli.run("acvp", cli.write("one-group.json", json.dumps(one_group)), "--expected", expected_path).expect(4)
    lines = r.text(r.out).splitlines()
    others = [g for g in expected["testGroups"] if g["tgId"] != first["tgId"]]
    unanswered = sum(len(g["tests"]) for g in others)
    check(lines[0] == f"tgId {first['tgId']}: {len(first['tests'])} passed, 0 failed", r.report())
    for g in others:
        check(f"tgId {g['tgId']}: 0 passed, {len(g['tests'])} failed" in lines, f"no line for tgId {g['tgId']}")
        ids = ", ".join(str(t["tcId"]) for t in g["tests"])
        check(f"tgId {g['tgId']}: not answered: tcId {ids}" in lines, f"tgId {g['tgId']}'s cases not named")
    second = others[0]
    check(f"first mismatch: tgId {second['tgId']}, tcId {second['tests'][0]['tcId']}: not answered" in lines,
          r.report())
    check(lines[-1] == f"total: {len(first['tests'])} passed, {unanswered} failed in 36 groups", r.report())

    # One case left out of the prompt's last group; one out of the expected.
    partial = json.loads(json.dumps(prompt))
    last = next(g for g in reversed(partial["testGroups"]) if len(g["tests"]) > 2)
    dropped = last["tests"].pop(1)
    r = cli.run("acvp", cli.write("partial.json", json.dumps(partial)), "--expected", expected_path).expect(4)
    text = r.text(r.out)
    check(f"tgId {last['tgId']}: {len(last['tests'])} passed, 1 failed\n" in text, r.report())
    check(f"\ntgId {last['tgId']}: not answered: tcId {dropped['tcId']}\n" in text, r.report())
    check(f"first mismatch: tgId {last['tgId']}, tcId {dropped['tcId']}: not answered\n" in text, r.report())
    check(text.endswith("total: 2143 passed, 1 failed in 36 groups\n"), r.report())
    lacking = json.loads(json.dumps(expected))
    gone = lacking["testGroups"][2]["tests"].pop()
    r = cli.run("acvp", prompt_path, "--expected", cli.write("lacking.json", json.dumps(lacking))).expect(4)
    text = r.text(r.out)
    check(f"first mismatch: tgId {lacking['testGroups'][2]['tgId']}, tcId {gone['tcId']}: no expected result\n"
          in text and text.endswith("total: 2143 passed, 1 failed in 36 groups\n"), r.report())

    empty_group = dict(first, tests=[])
    for document, message in ((dict(prompt, testGroups=[]), r"the vector set has no test groups"),
                              (dict(prompt, testGroups=[first, empty_group]),
                               rf"tgId {first['tgId']}: no test cases")):
        for extra in ([], ["--expected", expected_path]):
            path = cli.write("empty.json", json.dumps(document))
            cli.run("acvp", path, *extra).expect(1, out_exact="", err=r"empty\.json: " + message)


@test
def acvp_duplicate_members(cli):
    """A member given twice in one object of a prompt or of expected results
    (which a JSON reader would otherwise take as its last value alone) is
    refused, naming the group and the case, and the member."""
    prompt, expected = vector_set(["ECBGFSbox128.rsp"], mct=True)
    group = prompt["testGroups"][0]
    case = group["tests"][3]
    where = rf"tgId {group['tgId']}, tcId {case['tcId']}: "
    text = json.dumps(prompt)
    given = f'"pt": "{case["pt"]}"'
    mct_group = prompt["testGroups"][-1]
    mct_expected = expected["testGroups"][-1]["tests"][0]
    cases = [
        # The plaintext twice in a case, the first one different.
        (text.replace(given, f'"pt": "{"00" * 16}", ' + given, 1), "prompt.json", where + r'member "pt" given twice'),
        (text.replace('"direction": ', '"direction": "decrypt", "direction": ', 1), "prompt.json",
         rf'tgId {group["tgId"]}: member "direction" given twice'),
        (text.replace('"algorithm": ', '"algorithm": "ACVP-AES-ECB", "algorithm": ', 1), "prompt.json",
         r'member "algorithm" given twice'),
    ]
    wrapped = json.dumps([{"acvVersion": "1.0"}, prompt])
    cases.append((wrapped.replace(given, given + ", " + given, 1), "prompt.json", where + r'member "pt" given twice'))
    record = json.dumps(mct_expected["resultsArray"][7])
    broken = json.dumps(expected).replace(record, record[:-1] + ', "ct": "' + "00" * 16 + '"}', 1)
    cases.append((broken, "expected.json", rf"tgId {mct_group['tgId']}, tcId {mct_expected['tcId']}: "
                                           r'resultsArray\[7\]: member "ct" given twice'))
    for document, name, message in cases:
        check(document != (text if name == "prompt.json" else json.dumps(expected)), "the case changed nothing")
        paths = {"prompt.json": cli.write("prompt.json", text), "expected.json": cli.write("expected.json",
                                                                                            json.dumps(expected))}
        paths[name] = cli.write(name, document)
        r = cli.run("acvp", paths["prompt.json"], "--expected", paths["expected.json"])
        r.expect(1, out_exact="", err=rf"error: [^\n]*{re.escape(name)}: " + message)
