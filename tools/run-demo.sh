#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library and the demo host (no tests), then runs the demo.
# Installs what the build needs and a fresh machine lacks (tools/packages.sh),
# with apt-get when run as root; otherwise names the packages and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_packages run-demo "${demo_packages[@]}"
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/aesmodule-cli demo
