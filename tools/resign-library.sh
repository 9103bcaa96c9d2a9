#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# aesmodule-resign (installed under that name from tools/resign-library.sh):
# writes LIBRARY.sha512 for each LIBRARY from the file as it is now, checks
# that it took, then checks every other name a host may load the library by
# in the same directory (libaesmodule.so.1, libaesmodule.so), as
# "aesmodule-cli verify" does: each NAME.sha512 must be a regular file (or a
# link to one) whose first 128 bytes are the SHA-512 of the file NAME leads
# to, or a host loading that name refuses all work. Run it after every step
# that rewrites the library (strip, debug split, dwz). POSIX sh, with
# sha512sum, dd and tr: runs on a board's BusyBox too.
#
# The signature layout (the module reads its first 128 bytes alone):
#   <128 lower-case hex digits>  <file name>
#   # not an ELF file nor a GNU ld script: the SHA-512 signature of <file name>
# The first line is what sha512sum writes; sha512sum -c of GNU coreutils skips
# the second, a comment, whose words "GNU ld script" keep ldconfig from warning
# that the file is not ELF.
set -eu
me=aesmodule-resign
version=1.0.0
soname=libaesmodule.so.1
development_name=libaesmodule.so

usage() {
    cat <<EOF
usage: $me LIBRARY...
       $me --help | --version

Signs each LIBRARY (the real file, such as /usr/lib/libaesmodule.so.1.0.0)
again after it was rewritten: writes LIBRARY.sha512 from the file as it is
now, then checks that every name a host may load the library by in the same
directory ($soname, $development_name) has a signature that matches the
file it leads to.

Exit status: 0 all signed and every name checks; 1 a LIBRARY is missing or
not a regular file, a signature could not be written, or a name beside it
would make a host refuse all work; 2 bad arguments.
EOF
}

while [ $# -gt 0 ]; do
    case $1 in
        --help | -h) usage; exit 0 ;;
        --version) echo "$me $version"; exit 0 ;;
        --) shift; break ;;
        -*) echo "$me: unknown option '$1'" >&2; echo "usage: $me LIBRARY... (see $me --help)" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $me LIBRARY... (see $me --help)" >&2
    exit 2
fi

# digest_of FILE: its SHA-512, 128 lower-case hex digits.
digest_of() {
    sha512sum <"$1" | cut -c1-128
}

# signed_digits FILE: the first 128 bytes of a signature file, lower case.
signed_digits() {
    dd if="$1" bs=128 count=1 2>/dev/null | tr 'A-F' 'a-f'
}

status=0
problem() {
    echo "$me: $*" >&2
    status=1
}

# check_name DIR NAME FILE: whether a host loading DIR/NAME would pass the
# integrity check; FILE is the name just signed in DIR.
check_name() {
    dir=$1 other=$2 signed=$3
    path=$dir/$other sig=$dir/$other.sha512
    if [ ! -e "$path" ] && [ ! -L "$path" ]; then
        return 0    # not there: no host loads it by this name
    fi
    if [ ! -e "$path" ]; then
        problem "$path is a link to $(readlink -- "$path"), which does not exist: a host cannot load the library by this name"
        return 0
    fi
    if [ ! -f "$path" ]; then
        problem "$path does not lead to a regular file: a host cannot load the library by this name"
        return 0
    fi
    fix="ln -sfn $signed.sha512 $sig"
    if ! [ "$path" -ef "$dir/$signed" ]; then
        fix="ln -sfn $signed $path && $fix (it is a copy, not a link to $signed)"
    fi
    if [ ! -e "$sig" ] && [ ! -L "$sig" ]; then
        problem "no signature $sig: a host that loads $path refuses all work; mend: $fix"
    elif [ ! -e "$sig" ]; then
        problem "$sig is a link to $(readlink -- "$sig"), which does not exist: a host that loads $path refuses all work; mend: $fix"
    elif [ ! -f "$sig" ]; then
        problem "$sig is not a regular file: a host that loads $path refuses all work; mend: rm -rf $sig && $fix"
    elif [ "$(signed_digits "$sig")" != "$(digest_of "$path")" ]; then
        problem "$sig does not match $path: a host that loads $path refuses all work; mend: $fix"
    fi
}

for library in "$@"; do
    if [ ! -e "$library" ] && [ ! -L "$library" ]; then
        problem "$library: no such file"
        continue
    fi
    if [ -L "$library" ] || [ ! -f "$library" ]; then
        problem "$library is not a regular file (sign the real file, not a link)"
        continue
    fi
    dir=$(dirname -- "$library")
    name=$(basename -- "$library")
    digest=$(digest_of "$library")
    # Written beside itself and renamed into place: a signature name that
    # was a link becomes the file itself, and no half-written file remains.
    tmp=$dir/.$name.sha512.$$
    if ! printf '%s  %s\n# not an ELF file nor a GNU ld script: the SHA-512 signature of %s\n' \
            "$digest" "$name" "$name" >"$tmp" || ! mv -f "$tmp" "$dir/$name.sha512"; then
        rm -f "$tmp"
        problem "$library: cannot write $dir/$name.sha512"
        continue
    fi
    if [ "$(signed_digits "$dir/$name.sha512")" != "$(digest_of "$library")" ]; then
        problem "$library changed while it was signed, or $dir/$name.sha512 did not take: sign it again"
        continue
    fi
    echo "$me: signed $library"
    for other in $soname $development_name; do
        [ "$other" = "$name" ] || check_name "$dir" "$other" "$name"
    done
done
exit $status
