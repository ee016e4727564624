#!/usr/bin/env bash
# Makes the Windows icons packaging/quellmark.ico and packaging/marlisk.ico
# from the programs' SVG icons, at the sizes Windows shows (16 to 256
# pixels). Run it after changing an SVG icon and commit the .ico files: the
# Windows build embeds them and needs no SVG renderer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" librsvg2-bin imagemagick
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in quellmark marlisk; do
  sizes=()
  for size in 16 24 32 48 64 256; do
    rsvg-convert -w "$size" -h "$size" "$root/packaging/$name.svg" -o "$tmp/$name-$size.png"
    sizes+=("$tmp/$name-$size.png")
  done
  convert "${sizes[@]}" "$root/packaging/$name.ico"
  echo "$root/packaging/$name.ico"
done
