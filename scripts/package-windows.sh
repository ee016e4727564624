#!/usr/bin/env bash
# Makes the two Windows downloads with CPack, in out/ (or $OUT_DIR):
#   quellmark-marlisk-<version>-win64.zip        the portable zip (cpack -G ZIP)
#   quellmark-marlisk-<version>-win64-setup.exe  the installer (cpack -G NSIS)
# Both hold one folder with quellmark.exe, Marlisk.exe, quellmark-cli.exe and
# marlisk-cli.exe, exactly the Qt and MinGW runtime DLLs they load, Qt's
# platform plugin (platforms/) and style plugin (styles/), the examples and
# the README; the installer adds Start-menu entries, its uninstaller and the
# offer of the PATH. Cross-builds first with scripts/build-windows.sh into
# build-windows/ (or $BUILD_DIR), reusing what is built there. The last two
# lines printed are the zip's path and the installer's. Extra arguments go to
# CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
out=${OUT_DIR:-$root/out}

# makensis, which CPack's NSIS generator runs.
"$root/scripts/install-deps.sh" nsis
BUILD_DIR=$build "$root/scripts/build-windows.sh" "$@"

rm -f "$build"/quellmark-marlisk-*-win64.zip "$build"/quellmark-marlisk-*-win64-setup.exe
(cd "$build" && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
made=()
for pattern in 'quellmark-marlisk-*-win64.zip' 'quellmark-marlisk-*-win64-setup.exe'; do
  files=("$build"/$pattern)
  if [ ${#files[@]} -ne 1 ] || [ ! -f "${files[0]}" ]; then
    echo "package-windows: expected one $pattern in $build, found: ${files[*]}" >&2
    exit 1
  fi
  made+=("${files[0]}")
done
mkdir -p "$out"
rm -f "$out"/quellmark-marlisk-*-win64.zip "$out"/quellmark-marlisk-*-win64-setup.exe
for file in "${made[@]}"; do
  cp "$file" "$out/"
done
for file in "${made[@]}"; do
  echo "$out/$(basename "$file")"
done
