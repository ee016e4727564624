#!/usr/bin/env bash
# Cross-builds everything for 64-bit Windows with Debian's MinGW-w64 against
# the prebuilt Qt for MinGW: quellmark.exe, Marlisk.exe, quellmark-cli.exe,
# marlisk-cli.exe, their unit and gui tests and the benchmarks' Win32 floor
# (bench/loader's reference-host.exe), warnings as errors.
#   BUILD_DIR   build folder (default: build-windows)
#   BUILD_TYPE  CMake build type (default: RelWithDebInfo)
#   QT_MINGW_ARCHIVE  the Qt archive (default:
#               ../shared/toolchains/qt6-mingw64-6.4.2.tar.xz beside the
#               repository)
# The archive is unpacked once into the build folder, never into the
# repository, and reused while it is there. Extra arguments go to CMake's
# configure step. The last line printed is the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
archive=${QT_MINGW_ARCHIVE:-$root/../shared/toolchains/qt6-mingw64-6.4.2.tar.xz}

# The cross compilers, Wine for the tests, Debian's moc, uic and rcc (the
# same Qt version) as host tools; the native packages bring GoogleTest's
# sources and SimpleIni's header.
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine64 qt6-base-dev-tools ccache xz-utils

qt=$build/qt6-mingw64
if [ ! -x "$qt/bin/qt-cmake" ]; then
  [ -f "$archive" ] || { echo "build-windows: no Qt for MinGW at $archive (set QT_MINGW_ARCHIVE)" >&2; exit 1; }
  echo "build-windows: unpacking $(basename "$archive")"
  mkdir -p "$build"
  rm -rf "$qt.partial"
  mkdir "$qt.partial"
  tar -xJf "$archive" -C "$qt.partial"
  mv "$qt.partial/qt6-mingw64" "$qt"
  rmdir "$qt.partial"
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Qt's qt-cmake loads Qt's toolchain file, which chain-loads ours for the
# compilers; libvterm is found through its pkg-config file.
export PKG_CONFIG_LIBDIR=$qt/lib/pkgconfig
"$qt/bin/qt-cmake" -S "$root" -B "$build" -G Ninja \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DWARNINGS_AS_ERRORS=ON -DBUILD_BENCHMARKS=ON --no-warn-unused-cli "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "$build"
