#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs every test suite: the native one, the native one of the
# portable code (what architectures without code of their own build), the
# native one under AddressSanitizer and UndefinedBehaviorSanitizer, the
# native one under ThreadSanitizer, the libFuzzer targets (a clang build,
# each run for a few seconds), then the cross builds for armhf, armel, s390x
# and aarch64, whose tests run under qemu-user. Installs what the tests need and a fresh machine lacks,
# with apt-get when run as root. Then the library as it ships
# (tools/test-packaging.sh): Debian packages built natively and for armhf,
# and the board release presets.
#   tools/run-tests.sh               all nine, and the three packaging checks
#   tools/run-tests.sh armhf s390x   just these presets
#   tools/run-tests.sh deb-armhf     just this packaging check (deb-native, deb-armhf, boards)
#   tools/run-tests.sh repro         just the check that the release, board and RelWithDebInfo
#                                    libraries build byte for byte the same in two directories
#                                    (tools/check-reproducible.sh; with no arguments it runs too)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=()
checks=()
for arg in "$@"; do
    case $arg in
        deb-native | deb-armhf | boards | repro) checks+=("$arg") ;;
        *) presets+=("$arg") ;;
    esac
done
(($#)) || { presets=(native portable sanitize tsan fuzz armhf armel s390x aarch64); checks=(deb-native deb-armhf boards); }

# Debian packages (tools/packages.sh): the demo's and every test build's;
# natively the benchmark library, valgrind and qemu-user (the table path on
# a CPU model without AES-NI); for the fuzz build clang, its
# libFuzzer runtime and OpenSSL (an oracle of the fuzz targets only); and per
# cross target its compiler and the emulator its tests run under.
. tools/packages.sh
packages=("${test_packages[@]}")
for preset in "${presets[@]}"; do
    case $preset in
        native) packages+=(libbenchmark-dev valgrind qemu-user) ;;
        portable | sanitize | tsan) ;;
        fuzz) packages+=(clang-14 libclang-rt-14-dev libssl-dev) ;;
        armhf) packages+=(g++-arm-linux-gnueabihf qemu-user lld) ;;
        armel) packages+=(g++-arm-linux-gnueabi qemu-user lld) ;;
        s390x) packages+=(g++-s390x-linux-gnu qemu-user) ;;
        aarch64) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
        *) echo "run-tests: unknown preset '$preset' (native, portable, sanitize, tsan, fuzz, armhf, armel, s390x, aarch64)" >&2; exit 2 ;;
    esac
done
# The packaging checks: Debian's packaging tools; the armhf cross toolchain
# and emulator for the cross package and the boards (armel too), and lld,
# which links the 32-bit ARM library without file padding. The cross
# package's dependencies come from dpkg-shlibdeps, which reads the package
# records of the target's own runtime libraries: libc6:armhf and
# libstdc++6:armhf (Debian's multiarch packages; the cross tests do not use
# them, their emulator puts the cross sysroot first).
for check in "${checks[@]}"; do
    packages+=(debhelper dpkg-dev fakeroot lintian pkgconf binutils)
    case $check in
        deb-native) packages+=(gcc) ;;
        deb-armhf) packages+=(crossbuild-essential-armhf qemu-user lld libc6:armhf libstdc++6:armhf) ;;
        boards) packages+=(g++-arm-linux-gnueabihf g++-arm-linux-gnueabi g++-aarch64-linux-gnu qemu-user lld) ;;
    esac
done
# The reproducibility check builds the native and the armhf libraries.
(($#)) || checks+=(repro)
for check in "${checks[@]}"; do
    [[ $check == repro ]] && packages+=(g++ g++-arm-linux-gnueabihf binutils lld)
done

ensure_packages run-tests "${packages[@]}"

jobs=$(nproc)

start=$SECONDS
for preset in "${presets[@]}"; do
    echo "=== $preset: configure"
    cmake --preset "$preset"
done

# The builds run side by side, each with all cores: one build alone keeps
# only a few of them busy (GoogleTest's single large source, then the links).
# Each writes its log into its own build tree; a failing one is shown whole.
echo "=== build: ${presets[*]} ($jobs jobs each)"
declare -A pid
for preset in "${presets[@]}"; do
    cmake --build --preset "$preset" --parallel "$jobs" >"build/$preset/run-tests-build.log" 2>&1 &
    pid[$preset]=$!
done
failed=()
for preset in "${presets[@]}"; do
    wait "${pid[$preset]}" || failed+=("$preset")
done
for preset in "${failed[@]}"; do
    echo "=== $preset: build FAILED (build/$preset/run-tests-build.log)" >&2
    cat "build/$preset/run-tests-build.log" >&2
done
((${#failed[@]} == 0)) || exit 1
echo "=== configure and build: $((SECONDS - start)) s"

# Every suite runs even when an earlier one fails, so that one run tells
# which targets differ.
summary=()
status=0
for preset in "${presets[@]}"; do
    test_start=$SECONDS
    echo "=== $preset: test ($jobs jobs)"
    if ctest --preset "$preset" --parallel "$jobs"; then
        summary+=("$preset: passed ($((SECONDS - test_start)) s)")
    else
        summary+=("$preset: FAILED ($((SECONDS - test_start)) s)")
        status=1
    fi
done
for check in "${checks[@]}"; do
    test_start=$SECONDS
    command=(tools/test-packaging.sh "$check")
    [[ $check == repro ]] && command=(tools/check-reproducible.sh)
    echo "=== $check: ${command[*]}"
    if "${command[@]}"; then
        summary+=("$check: passed ($((SECONDS - test_start)) s)")
    else
        summary+=("$check: FAILED ($((SECONDS - test_start)) s)")
        status=1
    fi
done

echo "=== summary"
printf '  %s\n' "${summary[@]}"
echo "  total: $((SECONDS - start)) s"
exit $status
