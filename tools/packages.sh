# SPDX-License-Identifier: Apache-2.0
# Sourced by tools/run-demo.sh and tools/run-tests.sh (bash): the Debian
# packages each needs, from one list, and the step that installs them.
#
# The demo (the release preset: the library and the host program): CMake
# and make, the C and C++ compilers, and nlohmann-json (header only: the
# host program's acvp command). tests/tools/demo_packages.py checks that
# these cover every program and header the release build uses.
# shellcheck disable=SC2034 # the lists are read by the scripts that source this file
demo_packages=(cmake make g++ nlohmann-json3-dev)
# Every test build adds Python (the SHA-512 test references; the host
# program's tests, with OpenSSL through python3-cryptography as oracle),
# GoogleTest's sources, the NIST vectors and pkg-config (the consumer test).
test_packages=("${demo_packages[@]}" python3 python3-cryptography googletest python3-cryptography-vectors pkgconf)

# ensure_packages WHO PACKAGE...: installs the packages that are not
# installed, with apt-get when run as root (adding the armhf architecture
# for a package named with :armhf); otherwise names them and exits 1.
ensure_packages() {
    local who=$1 p missing=()
    shift
    for p in $(printf '%s\n' "$@" | sort -u); do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    if [[ $(id -u) -eq 0 ]]; then
        if printf '%s\n' "${missing[@]}" | grep -q ':armhf$' &&
            ! dpkg --print-foreign-architectures | grep -qx armhf; then
            dpkg --add-architecture armhf
        fi
        echo "$who: installing ${missing[*]}" >&2
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "$who: missing packages: ${missing[*]}" >&2
        echo "$who: install them (sudo apt-get install ${missing[*]}) or run as root" >&2
        exit 1
    fi
}
