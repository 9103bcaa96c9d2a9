#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The demo's package list (tools/packages.sh) covers what its build uses.

    demo_packages.py --source DIR --work DIR

Configures the release preset, as tools/run-demo.sh does, into a scratch
directory and builds its two targets (the library and the host program).
Then it collects what the build took from the system: the programs (CMake,
make, the compilers and the programs they run, the archiver) and every
header the compilers read (their dependency files). Each belongs to a
Debian package; the test fails, naming the file, when that package is
neither in the demo's list nor brought in by it (through the Depends and
Pre-Depends of the installed packages), nor Essential (present on every
Debian system). A package the demo's build needs and the list lacks would
be missing on a fresh machine, where run-demo.sh installs the list alone.
"""

import argparse
import os
import re
import subprocess
import sys


def run(command, **kw):
    p = subprocess.run(command, capture_output=True, text=True, **kw)
    if p.returncode != 0:
        sys.exit(f"FAILED: {' '.join(command)} exited {p.returncode}\n{p.stdout}{p.stderr}")
    return p.stdout


def demo_list(source):
    out = run(["bash", "-c", '. tools/packages.sh && printf "%s\\n" "${demo_packages[@]}"'], cwd=source)
    return [p for p in out.split() if p]


def installed_packages():
    """name -> (essential, [alternatives lists of Depends and Pre-Depends], provides)"""
    out = run(["dpkg-query", "-W", "-f",
               "${db:Status-Abbrev}\t${Package}\t${Essential}\t${Pre-Depends}, ${Depends}\t${Provides}\n"])
    packages = {}
    for line in out.splitlines():
        status, name, essential, depends, provides = line.split("\t")
        if not status.startswith("ii"):
            continue
        alternatives = []
        for clause in depends.split(","):
            names = [re.sub(r"[\s(].*", "", a.strip()).split(":")[0] for a in clause.split("|")]
            names = [n for n in names if n]
            if names:
                alternatives.append(names)
        provided = [re.sub(r"[\s(].*", "", p.strip()) for p in provides.split(",") if p.strip()]
        packages[name] = (essential == "yes", alternatives, provided)
    return packages


def closure(roots, packages):
    providers = {}
    for name, (_, _, provided) in packages.items():
        for p in provided:
            providers.setdefault(p, []).append(name)
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for p in providers.get(name, []):
            todo.append(p)
        if name not in packages:
            continue
        for alternatives in packages[name][1]:
            # Any installed alternative satisfies the clause; all of them
            # may be what a fresh machine gets, so all count.
            todo.extend(a for a in alternatives if a in packages or a in providers)
    return seen


def owner(path):
    """The package that ships path (tried as given and through /usr merges)."""
    candidates = [path, os.path.realpath(path)]
    for c in list(candidates):
        if c.startswith("/usr/"):
            candidates.append(c[4:])
        else:
            candidates.append("/usr" + c)
    for c in candidates:
        p = subprocess.run(["dpkg-query", "-S", c], capture_output=True, text=True)
        if p.returncode == 0:
            for line in p.stdout.splitlines():
                # "pkg[:arch][, pkg2]: path" (diversions are "diversion by ...")
                if line.startswith("diversion "):
                    continue
                names, _, listed = line.rpartition(": ")
                if listed == c:
                    return names.split(",")[0].split(":")[0].strip()
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    source, work = os.path.realpath(args.source), os.path.realpath(args.work)
    wanted = demo_list(source)
    if not wanted:
        sys.exit("FAILED: tools/packages.sh gives no demo_packages")

    build = os.path.join(work, "release")
    run(["cmake", "-E", "rm", "-rf", build])
    run(["cmake", "--preset", "release", "-B", build], cwd=source)
    run(["cmake", "--build", build, "--parallel", "4", "--target", "aesmodule", "aesmodule-cli"], cwd=source)

    used = {}  # path -> why
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"^([A-Za-z_]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if m:
                cache[m.group(1)] = m.group(2)
    for key in ("CMAKE_COMMAND", "CMAKE_MAKE_PROGRAM", "CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER", "CMAKE_AR",
                "CMAKE_RANLIB", "CMAKE_LINKER"):
        if cache.get(key, "").startswith("/"):
            used[cache[key]] = key
    if "CMAKE_COMMAND" not in used:
        used[run(["sh", "-c", "command -v cmake"]).strip()] = "cmake"
    for compiler in ("CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER"):
        for prog in ("cc1", "cc1plus", "as", "collect2", "ld"):
            path = run([cache[compiler], f"-print-prog-name={prog}"]).strip()
            if path.startswith("/") and os.path.exists(path):
                used[path] = f"{compiler} runs {prog}"
            elif path and "/" not in path:
                found = run(["sh", "-c", f"command -v {path} || true"]).strip()
                if found:
                    used[found] = f"{compiler} runs {prog}"
    depfiles = 0
    for root, _, files in os.walk(build):
        for name in files:
            if not name.endswith(".o.d"):
                continue
            depfiles += 1
            with open(os.path.join(root, name)) as f:
                text = f.read().replace("\\\n", " ")
            for token in text.split():
                if token.startswith("/") and not token.endswith(":"):
                    real = os.path.realpath(token)
                    if not (real.startswith(source + "/") or real.startswith(work + "/")):
                        used.setdefault(token, f"a header of {name[:-4]}")
    if depfiles == 0:
        sys.exit("FAILED: the release build left no compiler dependency files to read")

    packages = installed_packages()
    covered = closure(wanted, packages) | {n for n, (essential, _, _) in packages.items() if essential}
    covered = closure(covered, packages)
    problems, owners = [], {}
    for path, why in sorted(used.items()):
        pkg = owner(path)
        if pkg is None:
            problems.append(f"{path} ({why}) belongs to no installed package")
            continue
        owners.setdefault(pkg, []).append(path)
        if pkg not in covered:
            problems.append(f"{path} ({why}) is in {pkg}, which the demo's list {wanted} does not bring in")
    if problems:
        print("FAILED: tools/packages.sh's demo_packages miss what the release build uses:")
        print("\n".join("  " + p for p in problems))
        return 1
    print(f"passed: {len(used)} files the release build used ({depfiles} dependency files read), "
          f"from {len(owners)} packages, all brought in by {' '.join(wanted)} or Essential: "
          f"{' '.join(sorted(owners))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
