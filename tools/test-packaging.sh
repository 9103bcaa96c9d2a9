#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library as it ships and loads it from where it lands:
#   tools/test-packaging.sh deb-native   Debian packages for the build machine
#   tools/test-packaging.sh deb-armhf    Debian packages cross-built for armhf
#   tools/test-packaging.sh boards       the release-armhf, release-armel and release-aarch64 presets,
#                                        staged into a sysroot with DESTDIR
# Debian: dpkg-buildpackage on a copy of the source in build/deb-<arch>/ (its
# output goes beside that copy), with no build profile: natively its
# dh_auto_test runs the test suite, a cross build skips it; lintian without errors
# or warnings, the symbols file, the debug split, then the packages unpacked
# with dpkg-deb -x into a scratch root. Everywhere: every name of the library
# verifies with sha512sum -c, and hosts built against the unpacked or staged
# files load it three ways (linked by SONAME, dlopen of the SONAME, dlopen of
# the development link; for the packages also a host built with
# find_package(aesmodule 1)), natively or under qemu-user as the cross tests run:
# start-up status 0 and the FIPS-197 round trips (tests/install/run_loads.cmake);
# and the demo host, run from <root>/usr/bin, finds the library by itself
# and passes its demo.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
jobs=$(nproc)
real_name=libaesmodule.so.1.0.0

fail() { echo "test-packaging: $*" >&2; exit 1; }

# The qemu-user command line of a cross toolchain file, words joined by "|".
emulator_of() {
    cmake -DTOOLCHAIN="$src/cmake/toolchain-$1.cmake" -P "$src/tests/install/print_emulator.cmake"
}

# check_library LIBDIR READELF: all three signature names verify, and the
# shipped file is stripped.
check_library() {
    local libdir=$1 readelf=$2 name sections
    for name in $real_name libaesmodule.so.1 libaesmodule.so; do
        [[ -e $libdir/$name && -e $libdir/$name.sha512 ]] || fail "$libdir/$name or its signature is missing"
        (cd "$libdir" && sha512sum --check --quiet "$name.sha512") || fail "$libdir/$name.sha512 does not verify"
    done
    for name in libaesmodule.so.1.sha512 libaesmodule.so.sha512; do
        [[ -L $libdir/$name && $(readlink "$libdir/$name") == "$real_name.sha512" ]] ||
            fail "$libdir/$name is not a link to $real_name.sha512"
    done
    # ldconfig, which every later package install runs on the library
    # directory, says nothing about the signature names (run on a copy of
    # the six names, that directory only, no cache).
    local copy ldconfig_out
    copy=$(mktemp -d)
    for name in $real_name libaesmodule.so.1 libaesmodule.so; do cp -P "$libdir/$name" "$libdir/$name.sha512" "$copy/"; done
    ldconfig_out=$(/sbin/ldconfig -n -v "$copy" 2>&1) || fail "ldconfig -n on a copy of $libdir's names failed: $ldconfig_out"
    rm -rf "$copy"
    ! grep -q '\.sha512' <<<"$ldconfig_out" || fail "ldconfig warns about the signatures of $libdir: $ldconfig_out"
    sections=$("$readelf" --wide --section-headers "$libdir/$real_name")
    ! grep -qE ' \.(symtab|debug_[a-z]+) ' <<<"$sections" || fail "$libdir/$real_name is not stripped"
    echo "test-packaging: $libdir: stripped; $real_name, libaesmodule.so.1, libaesmodule.so verify; ldconfig quiet about them"
}

# load_from ROOT LIBDIR CC EMULATOR: builds the two hosts with CC against the
# header and pkg-config file under ROOT and runs the three ways of loading.
load_from() {
    local root=$1 libdir=$2 cc=$3 emulator=$4 out flags
    out=$(dirname "$root")/hosts
    rm -rf "$out" && mkdir -p "$out"
    flags=$(PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" \
        PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config --cflags --libs aesmodule)
    # shellcheck disable=SC2086 # the flags are words
    "$cc" -std=c99 -Wall -Wextra -Werror -DAESMODULE_LINKED tests/install/load_host.c $flags -ldl \
        -o "$out/load_host_linked"
    # shellcheck disable=SC2086
    "$cc" -std=c99 -Wall -Wextra -Werror tests/install/load_host.c ${flags%%-L*} -ldl -o "$out/load_host_dlopen"
    cmake -DHOST_LINKED="$out/load_host_linked" -DHOST_DLOPEN="$out/load_host_dlopen" \
        -DLIBDIR="$libdir" -DEMULATOR="$emulator" -DREAL_NAME=$real_name \
        -P tests/install/run_loads.cmake
}

# cli_from_root ROOT LIBDIR EMULATOR: the demo host installed in ROOT/usr/bin
# finds the library in LIBDIR by itself (no LD_LIBRARY_PATH of ours) and
# passes its demo.
cli_from_root() {
    local root=$1 libdir=$2 emulator=$3 cmd=() out err rc=0
    [[ -n $emulator ]] && IFS='|' read -r -a cmd <<<"$emulator"
    out=$(mktemp) err=$(mktemp)
    env -u LD_LIBRARY_PATH "${cmd[@]}" "$root/usr/bin/aesmodule-cli" demo >"$out" 2>"$err" || rc=$?
    if ((rc != 0)) || [[ $(tail -n 1 "$out") != "demo passed" ]] ||
        ! grep -qxF "aesmodule-cli: loaded $libdir/libaesmodule.so.1" "$err" ||
        ! grep -qxF "Comparing signatures... OK" "$err"; then
        echo "exit code $rc; stdout:" >&2; cat "$out" >&2; echo "stderr:" >&2; cat "$err" >&2
        rm -f "$out" "$err"
        fail "$root/usr/bin/aesmodule-cli demo: expected exit 0, 'demo passed' and the library loaded from $libdir"
    fi
    rm -f "$out" "$err"
    echo "test-packaging: $root/usr/bin/aesmodule-cli demo: passed, library loaded from $libdir/libaesmodule.so.1"
}

# cmake_consumer ROOT LIBDIR TOOLCHAIN EMULATOR: a host built with
# find_package(aesmodule 1) from the CMake package under ROOT, run: the
# library from LIBDIR by its SONAME, status 0, both round trips.
cmake_consumer() {
    local root=$1 libdir=$2 toolchain=$3 emulator=$4 dir cmd=() out rc=0
    dir=$(dirname "$root")/cmake-consumer
    rm -rf "$dir"
    cmake -S tests/install/consumer -B "$dir" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} \
        -Daesmodule_DIR="$libdir/cmake/aesmodule" -DLOAD_HOST_SOURCE="$src/tests/install/load_host.c" \
        >"$dir.log" 2>&1 && cmake --build "$dir" >>"$dir.log" 2>&1 ||
        { cat "$dir.log" >&2; fail "the CMake consumer of $libdir/cmake/aesmodule does not build"; }
    [[ -n $emulator ]] && IFS='|' read -r -a cmd <<<"$emulator"
    out=$(env -u LD_LIBRARY_PATH "${cmd[@]}" "$dir/consumer" 2>&1) || rc=$?
    if ((rc != 0)) || ! grep -qxF "loaded $libdir/libaesmodule.so.1" <<<"$out" ||
        ! grep -qx "status 0" <<<"$out" || [[ $(grep -c ': OK$' <<<"$out") != 2 ]]; then
        echo "exit code $rc:" >&2; echo "$out" >&2
        fail "the CMake consumer of $libdir/cmake/aesmodule: expected the library from $libdir, status 0, two round trips"
    fi
    echo "test-packaging: find_package(aesmodule 1) host: library from $libdir, status 0, round trips OK"
}

deb() {
    local arch=$1 host_arch triplet work cross=() cc readelf emulator="" deb lintian_out build_id
    host_arch=$(dpkg --print-architecture)
    [[ $arch == native ]] && arch=$host_arch
    triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    work=$src/build/deb-$arch
    rm -rf "$work" && mkdir -p "$work/src"
    # A copy of the source as it is (tracked and new files, not the build trees).
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -z |
            while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
            tar --null -T - -cf - | tar -xf - -C "$work/src"
    else
        tar --exclude=./build -cf - . | tar -xf - -C "$work/src"
    fi
    # A leftover build tree, which dpkg-source must leave out of the source
    # package (debian/source/options).
    mkdir -p "$work/src/build/leftover" && echo "a build file" >"$work/src/build/leftover/CMakeCache.txt"
    if [[ $arch == "$host_arch" ]]; then
        cc=gcc readelf=readelf
    else
        cross=(-a"$arch")
        cc=$triplet-gcc readelf=$triplet-readelf
        emulator=$(emulator_of "$arch")
    fi

    # The build as documented, with no build profile: natively it runs the
    # test suite (dh_auto_test), a cross build skips it (debian/rules).
    echo "test-packaging: dpkg-buildpackage ${cross[*]} (log: $work/build.log)"
    if ! (cd "$work/src" && DEB_BUILD_OPTIONS="parallel=$jobs" \
            dpkg-buildpackage -us -uc "${cross[@]}") >"$work/build.log" 2>&1; then
        cat "$work/build.log" >&2
        fail "dpkg-buildpackage ${cross[*]} failed"
    fi
    grep -q "^aesmodule-resign: signed debian/libaesmodule1/usr/lib/$triplet/$real_name$" "$work/build.log" ||
        fail "the build did not sign the library after dh_strip"
    if ((${#cross[@]})); then
        grep -qx "debian/rules: tests skipped (cross build for $arch)" "$work/build.log" ||
            fail "the cross build did not say that it skipped the tests"
        ! grep -E '^(dh: warning|CMake Warning)' "$work/build.log" || fail "the cross build warns"
        # The other documented cross build, with the cross and nocheck
        # profiles, needs no more than the plain one.
        (cd "$work/src" && dpkg-checkbuilddeps "${cross[@]}" -Pcross,nocheck) ||
            fail "dpkg-buildpackage ${cross[*]} -Pcross,nocheck lacks build dependencies"
        echo "test-packaging: tests skipped in the cross build; build dependencies of -Pcross,nocheck met"
    else
        grep -qE "^100% tests passed, 0 tests failed out of [0-9]+" "$work/build.log" ||
            fail "dh_auto_test did not run the test suite, or it failed"
        echo "test-packaging: dh_auto_test: $(grep -E '^100% tests passed' "$work/build.log")"
    fi

    # The source package holds the source, not the build trees.
    local source_files
    source_files=$(tar -tf "$work"/aesmodule_1.0.0.tar.*)
    grep -qx '[^/]*/CMakeLists.txt' <<<"$source_files" || fail "the source package lacks CMakeLists.txt"
    ! grep -E '^[^/]+/build(/|$)' <<<"$source_files" || fail "the source package holds build trees"
    echo "test-packaging: the source package holds $(wc -l <<<"$source_files") entries, no build tree"

    local lintian_rc=0
    lintian_out=$(lintian --fail-on error,warning --info --pedantic "$work"/aesmodule_*_"$arch".changes 2>&1) ||
        lintian_rc=$?
    lintian_out=$(grep -v '^running with root privileges' <<<"$lintian_out" || true)
    ((lintian_rc == 0)) || { echo "$lintian_out" >&2; fail "lintian reports errors or warnings"; }
    echo "test-packaging: lintian: no errors, no warnings${lintian_out:+; other tags:}"
    [[ -z $lintian_out ]] || sed 's/^/    /' <<<"$lintian_out"

    for deb in libaesmodule1 libaesmodule-dev libaesmodule1-dbgsym aesmodule-cli; do
        [[ -f $work/${deb}_1.0.0_$arch.deb ]] || fail "no package $deb for $arch"
        dpkg-deb -x "$work/${deb}_1.0.0_$arch.deb" "$work/root"
    done
    # (Each listing is read whole before it is searched: grep -q would stop
    # early and fail the pipe.)
    local symbols runtime dev tool f
    symbols=$(dpkg-deb --info "$work/libaesmodule1_1.0.0_$arch.deb" symbols)
    grep -q '^ fips_setkey@AESMODULE_1 ' <<<"$symbols" ||
        fail "libaesmodule1 has no symbols file with fips_setkey@AESMODULE_1"
    # What each package holds.
    runtime=$(dpkg-deb --contents "$work/libaesmodule1_1.0.0_$arch.deb")
    grep -qF "./usr/lib/$triplet/libaesmodule.so.1.sha512 -> $real_name.sha512" <<<"$runtime" ||
        fail "libaesmodule1 lacks the SONAME's signature link"
    ! grep -qE "/libaesmodule\.so( |\.sha512)|include/" <<<"$runtime" || fail "libaesmodule1 holds development files"
    dev=$(dpkg-deb --contents "$work/libaesmodule-dev_1.0.0_$arch.deb")
    for f in "usr/include/aesmodule.h" "usr/lib/$triplet/libaesmodule.so.sha512 -> " \
             "usr/lib/$triplet/pkgconfig/aesmodule.pc" "usr/lib/$triplet/cmake/aesmodule/aesmodule-config.cmake" \
             "usr/share/man/man3/aesmodule.3.gz" "usr/share/man/man3/fips_setkey.3.gz -> aesmodule.3.gz" \
             "usr/share/man/man3/fips_encrypt.3.gz -> aesmodule.3.gz" \
             "usr/share/man/man3/fips_decrypt.3.gz -> aesmodule.3.gz" \
             "usr/share/man/man3/fips_getstatus.3.gz -> aesmodule.3.gz" \
             "usr/share/doc/libaesmodule-dev/security-policy.md" "usr/share/doc/libaesmodule-dev/README.md" \
             "usr/share/doc/libaesmodule-dev/packaging.md"; do
        grep -qF "./$f" <<<"$dev" || fail "libaesmodule-dev lacks $f"
    done
    tool=$(dpkg-deb --contents "$work/aesmodule-cli_1.0.0_$arch.deb")
    for f in usr/bin/aesmodule-cli usr/bin/aesmodule-resign usr/share/man/man1/aesmodule-resign.1.gz; do
        grep -qF "./$f" <<<"$tool" || fail "aesmodule-cli lacks $f"
    done

    local libdir=$work/root/usr/lib/$triplet built
    check_library "$libdir" "$readelf"
    # The packaging did rewrite the file (else the check above would prove
    # nothing about the signing after dh_strip).
    built=$work/src/build/debian/$real_name
    [[ -f $built ]] || fail "no built library at $built"
    ! cmp -s "$built" "$libdir/$real_name" || fail "the packaged library is the built file unchanged"
    # The debug split: the -dbgsym file named after the library's build ID,
    # holding its debug information.
    build_id=$("$readelf" --notes "$libdir/$real_name" | sed -n 's/^ *Build ID: *//p')
    [[ -n $build_id ]] || fail "$real_name has no build ID"
    local debug=$work/root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
    [[ -f $debug ]] || fail "libaesmodule1-dbgsym lacks $debug"
    grep -qE ' \.debug_info ' <<<"$("$readelf" --wide --section-headers "$debug")" ||
        fail "$debug holds no debug information"
    echo "test-packaging: libaesmodule1-dbgsym holds the debug information of build ID $build_id"

    # The packaged re-sign tool signs a rewritten copy so that it verifies.
    local scratch=$work/resign
    rm -rf "$scratch" && mkdir -p "$scratch"
    cp "$libdir/$real_name" "$scratch/" && printf 'x' >>"$scratch/$real_name"
    sh "$work/root/usr/bin/aesmodule-resign" "$scratch/$real_name" >/dev/null &&
        (cd "$scratch" && sha512sum --check --quiet "$real_name.sha512") ||
        fail "the packaged aesmodule-resign did not sign a copy"

    # The autopkgtest of the host program (debian/tests/cli), natively
    # against the unpacked packages, whose aesmodule-cli finds their library.
    if [[ -z $emulator ]]; then
        PATH=$work/root/usr/bin:$PATH sh debian/tests/cli >"$work/autopkgtest-cli.log" 2>&1 ||
            { cat "$work/autopkgtest-cli.log" >&2; fail "debian/tests/cli failed against the unpacked packages"; }
        echo "test-packaging: debian/tests/cli passed against the unpacked packages"
    fi

    load_from "$work/root" "$libdir" "$cc" "$emulator"
    cmake_consumer "$work/root" "$libdir" "${cross:+$src/cmake/toolchain-$arch.cmake}" "$emulator"
    cli_from_root "$work/root" "$libdir" "$emulator"
}

boards() {
    local preset triplet work emulator libdir
    for preset in release-armhf release-armel release-aarch64; do
        case $preset in
            release-armhf) triplet=arm-linux-gnueabihf ;;
            release-armel) triplet=arm-linux-gnueabi ;;
            release-aarch64) triplet=aarch64-linux-gnu ;;
        esac
        echo "test-packaging: $preset: configure, build (log: build/$preset/build.log)"
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" --parallel "$jobs" >"build/$preset/build.log" 2>&1 ||
            { cat "build/$preset/build.log" >&2; fail "$preset: build failed"; }
        check_library "build/$preset" "$triplet-readelf"
        # Staged into a sysroot as docs/cross.md shows, and loaded from there.
        work=$src/build/$preset/staging
        rm -rf "$work" && mkdir -p "$work"
        DESTDIR=$work/sysroot cmake --install "build/$preset" >/dev/null
        libdir=$work/sysroot/usr/lib
        cmp -s "build/$preset/$real_name" "$libdir/$real_name" || fail "$preset: the install changed the library"
        check_library "$libdir" "$triplet-readelf"
        emulator=$(emulator_of "${preset#release-}")
        load_from "$work/sysroot" "$libdir" "$triplet-gcc" "$emulator"
        cli_from_root "$work/sysroot" "$libdir" "$emulator"
    done
}

(($#)) || set -- deb-native deb-armhf boards
for what in "$@"; do
    start=$SECONDS
    case $what in
        deb-native) deb native ;;
        deb-armhf) deb armhf ;;
        boards) boards ;;
        *) fail "unknown check '$what' (deb-native, deb-armhf, boards)" ;;
    esac
    echo "test-packaging: $what passed ($((SECONDS - start)) s)"
done
