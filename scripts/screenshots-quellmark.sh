#!/usr/bin/env bash
# Renders quellmark's windows into docs/: the settings window with a loaded
# configuration file (quellmark-settings.png) and its unsaved-changes warning
# (quellmark-settings-warning.png), the main window after a
# download through the second-level loader (quellmark-main.png), the about
# box (quellmark-about.png) and the items added to the main window's menus
# (quellmark-merge-records.png, quellmark-other-rate.png,
# quellmark-boot-entry.png, quellmark-boot-entry-menu.png) and the question
# a download asks about a file with findings (quellmark-check.png), on a
# virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quellmark_screenshots
mkdir -p "$root/docs"
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/loader/ui/quellmark_screenshots" "$root/docs"
