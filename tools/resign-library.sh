#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# resign-library.sh LIBRARY...
# Writes LIBRARY.sha512 for each LIBRARY from the file as it is now, in the
# sha512sum format, and checks it. Run it after every step that rewrites the
# library (strip, debug split, dwz); the .sha512 names of the library's links
# are symbolic links to LIBRARY.sha512 and need nothing.
# The same, by hand: cd DIR && sha512sum libaesmodule.so.1.0.0 > libaesmodule.so.1.0.0.sha512
set -eu
if [ $# -eq 0 ]; then
    echo "usage: resign-library.sh LIBRARY..." >&2
    exit 2
fi
for library in "$@"; do
    if [ ! -f "$library" ] || [ -L "$library" ]; then
        echo "resign-library: $library is not a regular file (sign the real file, not a link)" >&2
        exit 1
    fi
    dir=$(dirname "$library")
    name=$(basename "$library")
    (cd "$dir" && sha512sum "$name" > "$name.sha512" && sha512sum --check --quiet "$name.sha512")
    echo "resign-library: signed $library"
done
