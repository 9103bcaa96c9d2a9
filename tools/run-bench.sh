#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compares the module with nettle, mbedTLS and OpenSSL, in two parts:
#  - x86-64 wall time, in one binary and one run (bench/compare.cpp): the
#    hardware path against the peers' AES-NI code and the AES-NI floor, the
#    table path (AESMODULE_HW_AES=OFF) against their table code;
#  - armhf instruction counts under qemu-arm, which logs every executed
#    instruction: the count per call is the difference between two runs
#    that make different numbers of calls.
# Installs what it needs with apt-get when run as root (the peers are
# benchmark-only packages, natively and from Debian's armhf multiarch
# archive), builds release libraries, and prints both tables. They also
# replace the block of figures in docs/speed.md (between its run-bench.sh
# markers), with the machine, the date and the commit.
#   tools/run-bench.sh [ROUNDS]      default 151 rounds for the wall time
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-151}

native=$([[ $(uname -m) == x86_64 ]] && echo yes || echo no)

packages=(cmake make g++ g++-arm-linux-gnueabihf qemu-user
          nettle-dev:armhf libmbedtls-dev:armhf libssl-dev:armhf)
[[ $native == yes ]] && packages+=(nettle-dev libmbedtls-dev libssl-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "run-bench: missing packages: ${missing[*]}" >&2
        echo "run-bench: run as root, or: sudo dpkg --add-architecture armhf && sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
    # Another apt-get may hold dpkg's lock: wait for it.
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        if apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
                apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
            break
        fi
        ((attempt < 10)) || exit 1
        echo "run-bench: apt-get failed (dpkg busy?), retrying" >&2
        sleep 15
    done
fi

jobs=$(nproc)

# Release builds with the comparison; each installed stripped and signed,
# as a host would ship it.
# build PRESET [DIR [CACHE-SETTINGS...]]: into build/DIR (default: the preset's name).
build() {
    local preset=$1 tree=build/${2:-$1}
    shift $(($# < 2 ? $# : 2))
    cmake --preset "$preset" -B "$tree" "$@" >/dev/null
    cmake --build "$tree" --parallel "$jobs" >"$tree/run-bench-build.log" 2>&1 ||
        { cat "$tree/run-bench-build.log" >&2; exit 1; }
    rm -rf "$tree/stage"
    cmake --install "$tree" --prefix "$PWD/$tree/stage" --strip >/dev/null
}

# Where the file stands against its 4 KiB steps: with full RELRO the end of
# the RELRO data is page aligned and the writable segment keeps its address's
# offset within a page in the file, so the file is the code, read-only data
# and RELRO data rounded up to 4 KiB, plus the section headers. Prints how
# many bytes of those may still be added before the file grows by a step,
# and how many must go for it to shrink by one.
file_steps() {
    local load relro used
    load=$(readelf -lW "$1" | awk '$1 == "LOAD" {print $5; exit}')
    relro=$(readelf -lW "$1" | awk '$1 == "GNU_RELRO" {print $5; exit}')
    used=$((load + relro))
    echo "$(((4096 - used % 4096) % 4096)) bytes to spare before the next 4 KiB step, $((used % 4096 == 0 ? 4096 : used % 4096)) to cut for one step down"
}

report=build/run-bench-report.md
mkdir -p build

tables() {
echo "aesmodule benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git describe --always --dirty 2>/dev/null || echo unknown)"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc --all) CPUs, $(uname -sr)"
echo

if [[ $native == yes ]]; then
    cpu_field() { lscpu | sed -n "s/^$1: *//p" | head -1; }
    echo "x86-64 CPU (lscpu): $(cpu_field 'Model name'), family $(cpu_field 'CPU family') model $(cpu_field 'Model'), $(grep -q -w aes /proc/cpuinfo && echo "with AES-NI" || echo "without AES-NI")"
    echo
    # The library as shipped: the hardware path where the CPU has AES-NI,
    # against the peers' AES-NI code (nettle's fat build through its public
    # calls, OpenSSL's EVP ECB one block a call) and the floor of AES-NI
    # rounds in one out-of-line call a block; then its start-up.
    build bench
    lib=build/bench/stage/lib/libaesmodule.so
    echo "x86-64 stripped release library: $(stat -L -c %s "$lib") bytes ($(file_steps "$lib"))"
    echo "x86-64, the hardware path (AES-NI, chosen at load), against the peers' AES-NI code:"
    build/bench/bench/compare_bench --hardware "$lib" build/bench/bench/libstartup_baseline.so "$rounds"
    echo
    echo "x86-64, start-up of the library as shipped:"
    build/bench/bench/compare_bench --startup "$lib" build/bench/bench/libstartup_baseline.so "$rounds"
    echo
    # The table path (AESMODULE_HW_AES=OFF: what CPUs without AES-NI run)
    # against the peers' table code, with the digest and the start-up of
    # that build.
    build bench bench-tables -DAESMODULE_HW_AES=OFF
    echo "x86-64, the table path (AESMODULE_HW_AES=OFF), against the peers' table code:"
    build/bench-tables/bench/compare_bench build/bench-tables/stage/lib/libaesmodule.so \
        build/bench-tables/bench/libstartup_baseline.so "$rounds"
    echo
    # The same with the block calls' touching of every table line turned
    # off (AESMODULE_TOUCH_TABLES=OFF).
    build bench bench-notouch -DAESMODULE_HW_AES=OFF -DAESMODULE_TOUCH_TABLES=OFF
    echo "x86-64, the table path, table touching off:"
    build/bench-notouch/bench/compare_bench build/bench-notouch/stage/lib/libaesmodule.so \
        build/bench-notouch/bench/libstartup_baseline.so "$rounds"
    echo
fi

build bench-armhf
build bench-armhf bench-armhf-notouch -DAESMODULE_HW_AES=OFF -DAESMODULE_TOUCH_TABLES=OFF
dir=$PWD/build/bench-armhf
notouch=$PWD/build/bench-armhf-notouch
lib=$dir/stage/lib/libaesmodule.so
echo "armhf stripped release library: $(stat -L -c %s "$lib") bytes ($(file_steps "$lib"))"

# One run: the number of instructions qemu executed for `count_IMPL CALL BITS N`.
# The cross sysroot's libc and loader come first, the multiarch directory
# (the peers) after it. qemu-arm's default CPU ("max") has NEON and the
# ARMv8 AES instructions (AT_HWCAP2 reports HWCAP2_AES): the module and
# OpenSSL's EVP run their code in them. On -cpu cortex-a15 (ARMv7 with NEON,
# no AES instructions) both run their tables: the impls "tables" (the
# library as shipped) and "openssl_evp_a15". nettle picks its code from
# /proc/cpuinfo, which under qemu-user is the host's, so it is told the
# board's features, as it would find them there.
count_run() {
    local impl=$1 call=$2 bits=$3 n=$4 bin=$dir/bench/count_$1 library=$lib cpu=()
    case $impl in
        notouch)
            bin=$notouch/bench/count_aesmodule
            library=$notouch/stage/lib/libaesmodule.so
            ;;
        tables) bin=$dir/bench/count_aesmodule cpu=(-cpu cortex-a15) ;;
        openssl_evp_a15) bin=$dir/bench/count_openssl_evp cpu=(-cpu cortex-a15) ;;
    esac
    # (Through the environment: qemu's -E splits its value at commas.)
    NETTLE_FAT_OVERRIDE=arch:7,neon qemu-arm "${cpu[@]}" -L /usr/arm-linux-gnueabihf \
        -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib:/usr/lib/arm-linux-gnueabihf \
        -singlestep -d exec,nochain -D /dev/fd/3 \
        "$bin" "$library" "$call" "$bits" "$n" 3>&1 >/dev/null |
        grep -c '^Trace' >"$dir/counts/$impl-$call-$bits-$n"
}
export -f count_run
export dir lib notouch

# Calls and the two call counts compared; N is written with the same
# number of digits in both runs so that nothing else differs.
cases=("encrypt 128 01 17" "encrypt 192 01 17" "encrypt 256 01 17"
       "decrypt 128 01 17" "decrypt 192 01 17" "decrypt 256 01 17"
       "setkey 128 01 17" "setkey 192 01 17" "setkey 256 01 17" "status 0 01 17"
       "pieces 0 01 33" "large 0 01 03")
impls=(aesmodule tables notouch nettle mbedtls openssl openssl_evp openssl_evp_a15)
rm -rf "$dir/counts"
mkdir -p "$dir/counts"
for impl in "${impls[@]}"; do
    for c in "${cases[@]}"; do
        read -r call bits n1 n2 <<<"$c"
        [[ $call == status && $impl != aesmodule ]] && continue
        [[ $impl == notouch && $call != encrypt && $call != decrypt ]] && continue
        [[ $impl =~ ^(tables|openssl_evp|openssl_evp_a15)$ && ! $call =~ ^(encrypt|decrypt|setkey)$ ]] && continue
        echo "$impl $call $bits $n1"
        echo "$impl $call $bits $n2"
    done
done | xargs -P "$jobs" -L 1 bash -c 'count_run "$@"' _

# Per call, or per byte for SHA-512 (128 bytes a piece, 16 KiB a large update).
per_op() {
    local impl=$1 call=$2 bits=$3 n1=$4 n2=$5 c1 c2 bytes=1
    c1=$(<"$dir/counts/$impl-$call-$bits-$n1")
    c2=$(<"$dir/counts/$impl-$call-$bits-$n2")
    case $call in pieces) bytes=128 ;; large) bytes=16384 ;; esac
    awk -v a="$c1" -v b="$c2" -v n1="$n1" -v n2="$n2" -v bytes="$bytes" \
        'BEGIN { printf "%.6f", (b - a) / ((n2 - n1) * bytes) }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f×", a / b }'; }
echo "armhf instructions executed under qemu-arm, per call (SHA-512: per byte); ratio = aesmodule / peer."
echo "qemu's default CPU (\"max\"), which has the ARMv8 AES instructions: the module's code in them, and"
echo "OpenSSL's EVP ECB (one block a call) in its own; nettle, mbedTLS and OpenSSL's AES_encrypt run tables."
echo
echo "| Call | aesmodule | nettle | ratio | mbedTLS | ratio | OpenSSL | ratio | OpenSSL EVP | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
    read -r call bits n1 n2 <<<"$c"
    case $call in
        encrypt | decrypt | setkey) label="fips_$call AES-$bits"; fmt="%.0f" ;;
        status) label="fips_getstatus (the call and the lock alone)"; fmt="%.0f" ;;
        pieces) label="SHA-512, 128-byte pieces (per byte)"; fmt="%.1f" ;;
        large) label="SHA-512, 16 KiB updates (per byte)"; fmt="%.1f" ;;
    esac
    mine=$(per_op aesmodule "$call" "$bits" "$n1" "$n2")
    line="| $label | $(printf "$fmt" "$mine") |"
    if [[ $call == status ]]; then
        echo "$line – | – | – | – | – | – | – | – |"
        continue
    fi
    for peer in nettle mbedtls openssl openssl_evp; do
        if [[ $peer == openssl_evp && $call != encrypt && $call != decrypt && $call != setkey ]]; then
            line+=" – | – |"
            continue
        fi
        theirs=$(per_op "$peer" "$call" "$bits" "$n1" "$n2")
        line+=" $(printf "$fmt" "$theirs") | $(ratio "$mine" "$theirs") |"
    done
    echo "$line"
done
echo
echo "armhf on -cpu cortex-a15 (ARMv7 with NEON, no AES instructions): the library as shipped runs its"
echo "table code (touching on), and so does OpenSSL's EVP."
echo
echo "| Call | aesmodule | OpenSSL EVP | ratio |"
echo "|---|---:|---:|---:|"
for c in "${cases[@]}"; do
    read -r call bits n1 n2 <<<"$c"
    [[ $call =~ ^(encrypt|decrypt|setkey)$ ]] || continue
    mine=$(per_op tables "$call" "$bits" "$n1" "$n2")
    theirs=$(per_op openssl_evp_a15 "$call" "$bits" "$n1" "$n2")
    echo "| fips_$call AES-$bits | $(printf "%.0f" "$mine") | $(printf "%.0f" "$theirs") | $(ratio "$mine" "$theirs") |"
done
echo
echo "armhf, the table path with table touching off (AESMODULE_HW_AES=OFF, AESMODULE_TOUCH_TABLES=OFF):"
echo
echo "| Call | aesmodule | nettle | ratio |"
echo "|---|---:|---:|---:|"
for c in "${cases[@]}"; do
    read -r call bits n1 n2 <<<"$c"
    [[ $call == encrypt || $call == decrypt ]] || continue
    mine=$(per_op notouch "$call" "$bits" "$n1" "$n2")
    theirs=$(per_op nettle "$call" "$bits" "$n1" "$n2")
    echo "| fips_$call AES-$bits | $(printf "%.0f" "$mine") | $(printf "%.0f" "$theirs") | $(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.2f×", a / b }') |"
done
}

tables | tee "$report"

# The figures in docs/speed.md: everything between the two markers.
python3 - "$report" docs/speed.md <<'PY'
import sys
report, doc = sys.argv[1], sys.argv[2]
begin, end = "<!-- run-bench.sh: begin -->", "<!-- run-bench.sh: end -->"
text = open(doc).read()
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
body = open(report).read().strip("\n")
open(doc, "w").write(head + begin + "\n" + body + "\n" + end + tail)
PY
echo "run-bench: figures written to docs/speed.md"
