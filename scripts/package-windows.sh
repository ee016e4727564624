#!/usr/bin/env bash
# Makes the portable zip for 64-bit Windows with CPack:
# out/quellmark-marlisk-<version>-win64.zip (or in $OUT_DIR). It holds one
# folder with quellmark.exe, Marlisk.exe, quellmark-cli.exe and
# marlisk-cli.exe, exactly the Qt and MinGW runtime DLLs they load, Qt's
# platform plugin (platforms/) and style plugin (styles/), the examples and
# the README. Cross-builds first with scripts/build-windows.sh into
# build-windows/ (or $BUILD_DIR), reusing what is built there. The zip's path
# is the last line printed. Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
out=${OUT_DIR:-$root/out}

BUILD_DIR=$build "$root/scripts/build-windows.sh" "$@"

rm -f "$build"/quellmark-marlisk-*-win64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
zips=("$build"/quellmark-marlisk-*-win64.zip)
if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then
  echo "package-windows: expected one zip in $build, found: ${zips[*]}" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out"/quellmark-marlisk-*-win64.zip
cp "${zips[0]}" "$out/"
echo "$out/$(basename "${zips[0]}")"
