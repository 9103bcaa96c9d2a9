#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library and the demo host (no tests), then runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/aesmodule-cli demo
