#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The table cache lines that one block transform reads are the same for
every key and block: all the lines of the round tables and S-box words of
its direction. Traces table_lines_probe under valgrind's lackey (every load
and its address), takes the loads between the probe's marker reads, maps
those inside the tables to cache lines, and compares the sets. Random keys
and blocks; the seed is printed, and AESMODULE_TABLE_LINES_SEED replays it.
Without the transforms' touching of every line the sets differ (a 128-bit
encryption reads the final S-box words at 16 places of 1 KiB).

With --instructions the probe chooses its block functions as the load hook
does, and where the CPU's AES instructions were chosen no transform may read
any line of any table at all (exit 77, a skip, where the traced CPU reports
no such instructions)."""
import argparse
import os
import random
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--valgrind", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--instructions", action="store_true")
    args = ap.parse_args()

    seed = int(os.environ.get("AESMODULE_TABLE_LINES_SEED", random.SystemRandom().randrange(1 << 32)))
    print(f"seed {seed} (AESMODULE_TABLE_LINES_SEED={seed} replays it)")
    rng = random.Random(seed)
    cases = []
    for direction in "ed":
        for key_bytes in (16, 24, 32):
            for _ in range(4):
                cases.append((direction, key_bytes, rng.randbytes(key_bytes).hex(), rng.randbytes(16).hex()))

    os.makedirs(args.work, exist_ok=True)
    trace = os.path.join(args.work, "lackey.log")
    # Unoptimised instrumentation: valgrind's optimiser drops loads whose
    # value is not used, which the touching loads are.
    run = subprocess.run(
        [args.valgrind, "--tool=lackey", "--trace-mem=yes", "--vex-iropt-level=0", f"--log-file={trace}", args.probe]
        + (["--chosen"] if args.instructions else []) + [f"{d}:{k}:{b}" for d, _, k, b in cases],
        capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"probe under valgrind failed ({run.returncode}):\n{run.stdout}{run.stderr}")

    ranges = {}
    line = None
    results = []
    code = None
    for text in run.stdout.splitlines():
        words = text.split()
        if len(words) == 2 and words[0] == "code":
            code = words[1]
        if len(words) == 3 and words[0] in ("marker", "forward_tables", "forward_sbox", "reverse_tables", "reverse_sbox"):
            ranges[words[0]] = (int(words[1], 16), int(words[2]))
        elif len(words) == 2 and words[0] == "line":
            line = int(words[1])
        elif len(words) == 2 and words[0] == "result":
            results.append(words[1])
    if len(ranges) != 5 or line is None or len(results) != len(cases):
        sys.exit(f"unexpected probe output:\n{run.stdout}")
    if args.instructions and code != "instructions":
        print(f"the traced CPU runs the {code} code: nothing to check")
        sys.exit(77)
    marker = ranges.pop("marker")[0]
    tables = sorted((start, start + size, name) for name, (start, size) in ranges.items())

    # Lackey lines: "I  addr,size" for instructions, " L addr,size",
    # " S ...", " M ..." for data loads, stores and modifies.
    per_call = []
    current = None
    with open(trace) as log:
        for text in log:
            if len(text) < 3 or text[1] not in "LM" or text[0] != " ":
                continue
            addr = int(text[3:].split(",", 1)[0], 16)
            if addr == marker:
                if current is None:
                    current = set()
                else:
                    per_call.append(current)
                    current = None
                continue
            if current is None:
                continue
            for start, end, name in tables:
                if start <= addr < end:
                    current.add((name, (addr - start) // line))
                    break
    if len(per_call) != len(cases):
        sys.exit(f"found {len(per_call)} traced transforms in {trace}, expected {len(cases)}")

    failures = []
    if args.instructions:
        for case, lines in zip(cases, per_call):
            if lines:
                failures.append(f"{'encrypt' if case[0] == 'e' else 'decrypt'} AES-{case[1] * 8} key {case[2]} "
                                f"block {case[3]}: read {len(lines)} table lines, {sorted(lines)[:8]}")
        if failures:
            print("\n".join(failures))
            sys.exit(f"{len(failures)} of {len(cases)} transforms on the AES instructions read the tables (seed {seed})")
        os.remove(trace)
        print(f"{len(cases)} transforms on the AES instructions read no table line")
        return
    for direction in "ed":
        names = ("forward_tables", "forward_sbox") if direction == "e" else ("reverse_tables", "reverse_sbox")
        every = {(n, i) for n in names for i in range(ranges[n][1] // line)}
        for case, lines in zip(cases, per_call):
            if case[0] != direction:
                continue
            if lines != every:
                missing = sorted(every - lines)
                extra = sorted(lines - every)
                failures.append(f"{'encrypt' if direction == 'e' else 'decrypt'} AES-{case[1] * 8} key {case[2]} "
                                f"block {case[3]}: {len(lines)} lines read of {len(every)}; "
                                f"missing {missing[:8]}{'...' if len(missing) > 8 else ''}, "
                                f"other tables' lines {extra[:8]}")
    if failures:
        print("\n".join(failures))
        sys.exit(f"{len(failures)} of {len(cases)} transforms read another set of table lines (seed {seed})")
    os.remove(trace)
    print(f"{len(cases)} transforms each read all the table lines of their direction ({line}-byte lines)")


if __name__ == "__main__":
    main()
