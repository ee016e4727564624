#!/usr/bin/env bash
# Cross-builds the Qt-free cores and their unit tests for 64-bit Windows with
# MinGW-w64, and runs each test program under Wine. Ends with CTest's summary.
#   BUILD_DIR   build folder (default: build-windows)
#   BUILD_TYPE  CMake build type (default: RelWithDebInfo)
# Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}

# The cross compilers and Wine; GoogleTest's sources come with the native
# packages that install-deps.sh installs.
"$root/scripts/install-deps.sh"
packages=(g++-mingw-w64-x86-64-posix wine64)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "test-windows-cores: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DBUILD_QT=OFF -DWARNINGS_AS_ERRORS=ON "${launcher[@]}" "$@"
cmake --build "$build"

# A Wine prefix of the build's own, made once and quietly: nothing in the
# user's home is touched, and no window or debug chatter appears.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows-cores: making the Wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
  "$wineserver" -w || true
fi

cd "$build"
ctest --output-on-failure -j "$(nproc)"
