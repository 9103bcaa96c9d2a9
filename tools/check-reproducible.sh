#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library twice from two copies of the source in two different
# directories (so the source and build trees differ in every path) and checks
# that both builds give the same bytes and the same signature:
#   release          the native release library
#   release-armhf    the armhf board library (stripped at the link)
#   native           the RelWithDebInfo library as built (with its debug
#                    information) and as installed with cmake --install --strip
# Only the library target is built. The trees go under a scratch directory
# in /tmp (AESMODULE_REPRO_DIR to choose another), removed when all match.
#   tools/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
jobs=$(nproc)
real_name=libaesmodule.so.1.0.0

fail() { echo "check-reproducible: $*" >&2; exit 1; }

scratch=${AESMODULE_REPRO_DIR:-$(mktemp -d /tmp/aesmodule-repro.XXXXXX)}
mkdir -p "$scratch"
# Two trees whose paths differ in length as well as in name.
trees=("$scratch/a/aesmodule" "$scratch/second-tree/with/a/longer/path/src")

# A copy of the source as it is (tracked and new files, not the build trees).
copy_source() {
    local to=$1
    rm -rf "$to" && mkdir -p "$to"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -z |
            while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
            tar --null -T - -cf - | tar -xf - -C "$to"
    else
        tar --exclude=./build -cf - . | tar -xf - -C "$to"
    fi
}

# build TREE PRESET: configures the preset in TREE (its build tree is
# TREE/build/PRESET) and builds the library alone.
build() {
    local tree=$1 preset=$2 log=$1/build/$2.log
    mkdir -p "$tree/build"
    (cd "$tree" && cmake --preset "$preset" && cmake --build --preset "$preset" --target aesmodule \
        --parallel "$jobs") >"$log" 2>&1 || { cat "$log" >&2; fail "$tree: $preset: build failed"; }
}

# same FILE_A FILE_B WHAT: the two files (a library and then its signature)
# are byte for byte the same.
same() {
    local a=$1 b=$2 what=$3
    [[ -f $a && -f $b ]] || fail "$what: $a or $b is missing"
    cmp -s "$a" "$b" || fail "$what: $a and $b differ ($(cmp "$a" "$b" 2>&1 | head -n 1))"
    cmp -s "$a.sha512" "$b.sha512" || fail "$what: the signatures $a.sha512 and $b.sha512 differ"
    (cd "$(dirname "$a")" && sha512sum --check --quiet "$(basename "$a").sha512") ||
        fail "$what: $a.sha512 does not verify"
    echo "check-reproducible: $what: identical ($(stat -c %s "$a") bytes, SHA-512 $(head -c 16 "$a.sha512")...)"
}

for tree in "${trees[@]}"; do
    copy_source "$tree"
done
for tree in "${trees[@]}"; do
    for preset in release release-armhf native; do
        build "$tree" "$preset"
    done
    DESTDIR=$tree/stage cmake --install "$tree/build/native" --strip --component Runtime >/dev/null
done

one=${trees[0]} two=${trees[1]}
same "$one/build/release/$real_name" "$two/build/release/$real_name" "release"
same "$one/build/release-armhf/$real_name" "$two/build/release-armhf/$real_name" "release-armhf"
same "$one/build/native/$real_name" "$two/build/native/$real_name" "native (RelWithDebInfo, as built)"
# The installed file must really be a rewrite (stripped), else this only
# repeats the line above.
libdir=$(cmake -LA -N "$one/build/native" | sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p')
prefix=$(cmake -LA -N "$one/build/native" | sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p')
installed_one=$one/stage$prefix/$libdir/$real_name installed_two=$two/stage$prefix/$libdir/$real_name
! cmp -s "$one/build/native/$real_name" "$installed_one" || fail "cmake --install --strip did not rewrite the library"
same "$installed_one" "$installed_two" "native (RelWithDebInfo, cmake --install --strip)"

[[ -n ${AESMODULE_REPRO_DIR:-} ]] || rm -rf "$scratch"
echo "check-reproducible: passed"
