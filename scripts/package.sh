#!/usr/bin/env bash
# Builds the programs and their manual pages for release into build-package/
# (or $BUILD_DIR) and makes the Debian package with CPack. The package lands
# in out/ (or $OUT_DIR) as quellmark-marlisk_<version>_<arch>.deb; its path is
# the last line printed. Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-package}
out=${OUT_DIR:-$root/out}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DBUILD_GUI=ON "$@"
cmake --build "$build" -j "$(nproc)"

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: expected one .deb in $build, found: ${debs[*]}" >&2
  exit 1
fi
mkdir -p "$out"
rm -f "$out"/quellmark-marlisk_*.deb
cp "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
