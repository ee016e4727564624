#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark,
# package and look at its windows, and the packages named as arguments (the
# Windows build's cross compilers and Wine, for one). Idempotent: installs
# only what is missing.
# ser2net is for the network-port tests, which start their own copy on a free
# port; the system service its package may start serves only its sample
# configuration on localhost.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev
  qt6-base-dev qt6-serialport-dev
  libvterm-dev libsimpleini-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  srecord binutils
  ser2net
  xvfb xauth imagemagick fonts-dejavu-core
  help2man dpkg-dev file desktop-file-utils man-db
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
