#!/usr/bin/env bash
# Renders Marlisk's main window (built size and minimum size, with a short
# monitor session in the terminal) into docs/marlisk-main.png and
# docs/marlisk-min.png, on a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target marlisk_screenshot
mkdir -p "$root/docs"
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/programmer/shell/marlisk_screenshot" "$root/docs"
