#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (unit, gui
# and e2e labels) with CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
build=${BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
