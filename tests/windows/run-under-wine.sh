#!/usr/bin/env bash
# Runs a Windows program under Wine in place of its Linux build, for the
# end-to-end tests: scripts/test-windows.sh points E2E_QUELLMARK_CLI and
# E2E_MARLISK_CLI at small wrappers that call this with their .exe.
#
#   run-under-wine.sh PROGRAM.exe [ARGUMENT]...
#
# Every argument that names a pseudo-terminal (/dev/pts/N, as virtual-target
# prints it) becomes the port COM<100+N>, which Wine's device map links to
# that pseudo-terminal: the program opens a COM port as it would on Windows.
# The exit status is the program's. Needs WINEPREFIX (a prefix made by
# scripts/test-windows.sh) and WINEPATH naming the folder of Qt's DLLs.
set -euo pipefail
: "${WINEPREFIX:?run-under-wine: WINEPREFIX is not set}"
program=$1
shift

arguments=()
for argument in "$@"; do
  if [[ "$argument" =~ ^/dev/pts/([0-9]+)$ ]]; then
    port=com$((100 + BASH_REMATCH[1]))
    ln -sfn "$argument" "$WINEPREFIX/dosdevices/$port"
    argument=${port^^}
  fi
  arguments+=("$argument")
done

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
exec "$wine" "$program" "${arguments[@]}"
