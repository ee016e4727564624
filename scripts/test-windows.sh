#!/usr/bin/env bash
# The Windows build under Wine, in four parts; any failure stops it with a
# nonzero status.
#  1. Cross-builds everything (scripts/build-windows.sh) and runs the unit and
#     gui tests under Wine through CTest (the gui tests on the offscreen
#     platform).
#  2. End to end: the Linux end-to-end tests' cases for a download in each
#     mode, a checksum retry, an upload and two verifies of every byte value
#     on one board, the loader ending while its board stays and starting the
#     monitor for the flash programmer, a vanished port and the terminal,
#     with quellmark-cli.exe and marlisk-cli.exe in place of
#     the Linux programs (tests/windows/run-under-wine.sh), against the Linux
#     virtual-target through COM ports that Wine maps to its pseudo-terminals;
#     Ctrl-C in a download, with the record and logs named beyond ASCII.
#  3. Makes the zip (scripts/package-windows.sh) and tries it unpacked, with
#     nothing else on Wine's DLL path: every DLL it holds is loaded and every
#     DLL loaded is in it or the system's; quellmark-cli.exe downloads the demo
#     into virtual-target; quellmark.exe and Marlisk.exe show their windows
#     with their exact captions on a virtual X display, shot into $SHOT_DIR
#     (default: build-windows/screenshots).
#  4. The installer, made beside the zip, in a fresh Wine prefix: a silent
#     install with the PATH asked for, the zip's files, Start-menu entries,
#     the entry in "Apps" and the PATH; the four programs start from the
#     installed folder and Marlisk keeps its settings per user; a silent
#     uninstall leaves nothing behind but those settings.
#   BUILD_DIR         the Windows build folder (default: build-windows)
#   NATIVE_BUILD_DIR  the Linux build whose end-to-end tests and virtual-target
#                     part 2 uses (default: build; configured as
#                     scripts/build.sh does when missing, and built as far as
#                     needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
native=${NATIVE_BUILD_DIR:-$root/build}
shots=${SHOT_DIR:-$build/screenshots}

step() { echo "=== test-windows: $*"; }
fail() {
  echo "test-windows: FAILED: $*" >&2
  exit 1
}

step "cross build"
BUILD_DIR=$build "$root/scripts/build-windows.sh"
qt=$build/qt6-mingw64

# For looking at the windows: window names and keys (xdotool), Wine's fonts,
# screenshots (imagemagick, with xvfb from install-deps.sh, which the build
# ran).
"$root/scripts/install-deps.sh" xdotool unzip fonts-wine

# A Wine prefix of the build's own, made once and quietly: nothing in the
# user's home is touched, nothing asks to install anything, no debug chatter.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
# Wine writes file names to the disk in the locale's encoding: without a
# UTF-8 one, names beyond ASCII cannot be made.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "making the Wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w
  # No window manager on the virtual display: Wine draws the frames and
  # captions itself, as Windows would.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  "$wineserver" -w
  # Wine's own fonts (Tahoma, the dialog font; Marlett, the caption
  # buttons' glyphs), where this Wine looks for them: in the prefix.
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
fi

# One wineserver for every program below, so none of them waits for one to
# start; its own messages go to a log of the build's. One already running for
# this prefix (a benchmark's) serves as well.
"$wineserver" -p 2>>"$build/wineserver.log" || true

tmp=$(mktemp -d "${TMPDIR:-/tmp}/test-windows.XXXXXX")
pids=()
# Wine's programs end before the X server and the simulators they talk to.
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -d "$tmp/installer-prefix" ] && WINEPREFIX=$tmp/installer-prefix "$wineserver" -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
qt_dlls=$(windows_path "$qt/bin")

# --- 1. unit and gui tests --------------------------------------------------
step "unit and gui tests under Wine"
WINEPATH=$qt_dlls ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L 'unit|gui' --no-tests=error

# --- 2. end to end against virtual-target -----------------------------------
step "end-to-end tests with the Windows command-line programs"
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$native" --target virtual-target quellmark_cli_e2e_tests marlisk_cli_e2e_tests marlisk_cli_flash_e2e_tests \
  robustness_e2e_tests
launchers=$build/e2e-launchers
mkdir -p "$launchers"
for program in quellmark-cli marlisk-cli; do
  exe=$(find "$build/loader" "$build/programmer" -name "$program.exe" -print -quit)
  [ -n "$exe" ] || fail "no $program.exe in $build"
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$root/tests/windows/run-under-wine.sh" "$exe" >"$launchers/$program"
  chmod +x "$launchers/$program"
done
# The cases, by the names the Linux build gives them; each must exist.
cases=(
  'QuellmarkCli\.(Anywhere|Internal|Bootstrap)'
  'QuellmarkCli\.RawLogKeepsTheLogsOwnLineBreaks'
  'QuellmarkCliFaults\.VerdictAndExitStatus/OneChecksumErrorThenOk'
  'MarliskCliTest\.UploadOfOneMebibyteLessFiveThenVerifyEqual'
  'MarliskFlash\.(EqualFlashEndsWithZeroSessionAfterSession|ASilentMonitorEndsWithNoAnswer|AKilledRun)'
  'QuellmarkCliInterrupt\.AKilledSession'
  'OneBoard\.TheLoaderEndsAfterItsVerdictWhileTheBoardStays'
  'OneBoard\.TheLoaderStartsTheMonitorThenTheProgrammerUploadsAndVerifies'
  'MarliskCliTest\.TerminalPassesInputAndShowsTheAnswersUntilEndOfInput'
  'VanishingTarget\.Mid'
  'StrayByte\.'
  'NoiseOnTheLine\..*/MidRecords'
  'PortRate\.'
  'ConsoleText\.'
  'RecordPaths\.'
)
for case in "${cases[@]}"; do
  ctest --test-dir "$native" -N -L e2e -R "$case" | grep -q '^Total Tests: [1-9]' \
    || fail "no end-to-end test in $native matches $case"
done
regex=$(IFS='|'; echo "${cases[*]}")
E2E_QUELLMARK_CLI=$launchers/quellmark-cli E2E_MARLISK_CLI=$launchers/marlisk-cli WINEPATH=$qt_dlls \
  ctest --test-dir "$native" --output-on-failure -j "$(nproc)" -L e2e -R "$regex"

# Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event) in the middle of
# a download at 9600 baud, with the record and the log folder named beyond
# ASCII: exit status 130, and both written under their names.
step "Ctrl-C and file names beyond ASCII"
names=$tmp/names
mkdir -p "$names/Prüfung"
exec {slow_out}< <(exec "$native/tools/virtual-target/virtual-target" --mode bootstrap --baud 9600)
pids+=($!)
read -r -t 10 -u "$slow_out" slow_device || fail "virtual-target printed no device"
exe=$(find "$build/loader" -name quellmark-cli.exe -print -quit)
(cd "$names" && exec env WINEPATH="$qt_dlls" "$root/tests/windows/run-under-wine.sh" "$exe" --port "$slow_device" \
   --baud 9600 --report 'Prüfung/Sitzung-ö.json' --log-dir 'Protokolle-ü' anywhere "$root/examples/demo.hex" \
   >"$names/out.txt" 2>"$names/err.txt") &
session=$!
for _ in $(seq 600); do
  grep -qs '   ok' "$names/Protokolle-ü/"*.log && break
  sleep 0.1
done
grep -qs '   ok' "$names/Protokolle-ü/"*.log || fail "no record acknowledged within a minute: $(cat "$names/err.txt")"
kill -INT "$session"
status=0
wait "$session" || status=$?
[ "$status" -eq 130 ] || fail "Ctrl-C ended quellmark-cli.exe with $status, not 130: $(cat "$names/err.txt")"
record="$names/Prüfung/Sitzung-ö.json"
[ -s "$record" ] || fail "no record at $record"
grep -q '"exitStatus": 130' "$record" || fail "the record does not say 130: $(cat "$record")"
grep -q '"interrupted": true' "$record" || fail "the record does not say interrupted: $(cat "$record")"
echo "ok: Ctrl-C gave 130 and the record $(basename "$record") in $(basename "$(dirname "$record")")"

# Ctrl-C at the first moment Wine can deliver it to the program: as soon as
# the process has Windows' kernelbase.dll, which runs the console's handlers
# (before that Wine drops a SIGINT, and Windows would have no process to
# send it to), while Windows still loads the program's other DLLs. Each
# program, several times, against one loop-back board that stays connected:
# exit status 130 and the record each time, and not a byte reached the board.
step "Ctrl-C at the first moment"
early=$tmp/early
mkdir -p "$early"
exec {loopback_out}< <(exec "$native/tools/virtual-target/virtual-target" --mode loopback --report "$early/board.json")
pids+=($!)
loopback_pid=$!
read -r -t 10 -u "$loopback_out" loopback_device || fail "virtual-target printed no device"
# Sends SIGINT to the process $1 once it has kernelbase.dll; fails when it
# ends first or not within a minute.
interrupt_at_first_moment() {
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if grep -qs kernelbase.dll "/proc/$1/maps"; then
      kill -INT "$1"
      return
    fi
    kill -0 "$1" 2>/dev/null || return 1
  done
  return 1
}
# Waits up to a minute for the process $1 to end; kills it when it does not.
await_end() {
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -d "/proc/$1" ] && [ "$(sed -n 's/^State:\s*//p' "/proc/$1/status" 2>/dev/null)" != Z* ] || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
  return 1
}
tries=8
for program in quellmark-cli marlisk-cli; do
  exe=$(find "$build/loader" "$build/programmer" -name "$program.exe" -print -quit)
  command=(anywhere "$root/examples/demo.hex")
  [ "$program" = marlisk-cli ] && command=(upload "$root/examples/demo.hex")
  for try in $(seq "$tries"); do
    record=$program-$try.json
    (cd "$early" && exec env WINEPATH="$qt_dlls" "$root/tests/windows/run-under-wine.sh" "$exe" \
       --port "$loopback_device" --report "$record" "${command[@]}" >"$early/out.txt" 2>"$early/err.txt") &
    session=$!
    interrupt_at_first_moment "$session" || fail "$program.exe (try $try) ended before it could be interrupted"
    await_end "$session" || fail "Ctrl-C at the first moment: $program.exe (try $try) did not end within a minute:
$(cat "$early/err.txt")"
    status=0
    wait "$session" || status=$?
    [ "$status" -eq 130 ] || fail "Ctrl-C at the first moment ended $program.exe (try $try) with $status, not 130:
$(cat "$early/err.txt")"
    [ -s "$early/$record" ] || fail "Ctrl-C at the first moment: $program.exe (try $try) wrote no record"
    grep -q '"exitStatus": 130' "$early/$record" || fail "the record does not say 130: $(cat "$early/$record")"
    grep -q '"interrupted": true' "$early/$record" || fail "the record does not say interrupted: $(cat "$early/$record")"
  done
done
kill -TERM "$loopback_pid" 2>/dev/null || true
wait "$loopback_pid" 2>/dev/null || true
grep -q '"echoed": 0,' "$early/board.json" || fail "bytes reached the board: $(cat "$early/board.json")"
echo "ok: Ctrl-C at the first moment gave 130 and a record $tries times for each program; nothing reached the board"

# --- 3. the zip, unpacked ---------------------------------------------------
step "the zip"
mapfile -t downloads < <("$root/scripts/package-windows.sh" | tail -n 2)
zip=${downloads[0]}
setup=${downloads[1]}
[[ "$zip" == *-win64.zip && "$setup" == *-win64-setup.exe ]] || fail "package-windows.sh made ${downloads[*]}"
unzip -q "$zip" -d "$tmp"
folder=$tmp/$(basename "$zip" .zip)
[ -d "$folder" ] || fail "the zip has no folder $(basename "$folder")"
for f in quellmark.exe Marlisk.exe quellmark-cli.exe marlisk-cli.exe quellmark-cli.dll marlisk-cli.dll \
         platforms/qwindows.dll \
         README.md examples/demo.hex; do
  [ -f "$folder/$f" ] || fail "the zip has no $f"
done
# Exactly the DLLs that are loaded: each DLL in the zip is imported by a
# program, a plugin or another DLL in it, and each import is in the zip or
# is one of the system's.
objdump=$(command -v x86_64-w64-mingw32-objdump)
system32=$WINEPREFIX/drive_c/windows/system32
imports=$(find "$folder" -iname '*.exe' -o -iname '*.dll' | while read -r f; do
  "$objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p'
done | sort -u)
while read -r dll; do
  # api-ms-* and ext-ms-* name sets of the system's functions, not files.
  [[ "${dll,,}" == api-ms-* || "${dll,,}" == ext-ms-* ]] && continue
  [ -f "$folder/$dll" ] || [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] \
    || fail "$dll is loaded but neither in the zip nor the system's"
done <<<"$imports"
# The command-line programs' launchers load the system's DLLs alone, then
# their program's DLL beside them by name (common/cli_start).
for program in quellmark-cli marlisk-cli; do
  headers=$("$objdump" -p "$folder/$program.exe")
  grep -q '\shandOverConsoleEvents$' <<<"$headers" || fail "$program.exe is not the launcher"
  while read -r dll; do
    if [ -f "$folder/$dll" ]; then
      fail "$program.exe loads $dll of the zip: only the system's DLLs may load before its handler"
    fi
  done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
  imports=$(printf '%s\n%s\n' "$imports" "$program.dll")
done
for dll in "$folder"/*.dll; do
  grep -qxF "$(basename "$dll")" <<<"$imports" || fail "$(basename "$dll") is in the zip but nothing loads it"
done
echo "ok: $(cd "$folder" && find . -iname '*.dll' | sort | tr '\n' ' ')"

# From here on Wine finds DLLs only in the zip's folder and its own.
unset WINEPATH
step "demo download with the zip's quellmark-cli.exe"
report=$tmp/target-report.json
exec {target_out}< <(exec "$native/tools/virtual-target/virtual-target" --mode bootstrap --baud 57600 --report "$report")
pids+=($!)
target_pid=$!
read -r -t 10 -u "$target_out" device || fail "virtual-target printed no device"
status=0
log=$(cd "$folder" && "$root/tests/windows/run-under-wine.sh" ./quellmark-cli.exe --verbose --port "$device" \
        --baud 57600 anywhere 'examples\demo.hex' 2>"$tmp/demo.err") || status=$?
[ "$status" -eq 0 ] || fail "quellmark-cli.exe exited $status; log:
$log
$(cat "$tmp/demo.err")"
[[ "$log" == *"The transmission was successful !"* ]] || fail "no success verdict in the log:
$log"
grep -q "low-latency mode does not apply on Windows" "$tmp/demo.err" \
  || fail "--verbose does not say that low-latency mode does not apply: $(cat "$tmp/demo.err")"
# The board stays until it is told to go; then it writes its report.
kill -TERM "$target_pid" 2>/dev/null || true
wait "$target_pid" 2>/dev/null || true
[ -s "$report" ] || fail "virtual-target wrote no report"
echo "ok: demo download through $(grep -o 'COM[0-9]*' "$tmp/demo.err" | head -n 1):" \
  "$(printf '%s\n' "$log" | grep -c '   ok') records acknowledged"

step "the window programs on a virtual X display"
mkdir -p "$shots"
exec {display_out}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>>"$build/xvfb.log")
pids+=($!)
read -r -t 30 -u "$display_out" display_number || fail "Xvfb did not start"
export DISPLAY=:$display_number
# Wine's desktop process, which the windows are drawn through, started with
# the first program above and without this display: a new wineserver starts
# a new one on it.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p 2>>"$build/wineserver.log"

# The visible windows whose caption is exactly `$1`, by id.
windows_captioned() {
  xdotool search --onlyvisible --name "^$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$1")\$" 2>/dev/null
}
# Waits up to a minute for a window captioned `$1`; prints its id.
await_window() {
  local id
  for _ in $(seq 600); do
    id=$(windows_captioned "$1" | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Waits up to a minute until no window is captioned `$1`.
await_gone() {
  for _ in $(seq 600); do
    [ -z "$(windows_captioned "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}
# Shoots the screen around the window `$1` into `$2` once it has painted.
shoot() {
  local X Y WIDTH HEIGHT
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$2"
  echo "ok: \"$3\" shown; $shots/$2"
}

(cd "$folder" && exec "$wine" ./quellmark.exe) &
pids+=($!)
caption="HALVORN - Quellmark - Download Settings  "
window=$(await_window "$caption") || fail "quellmark.exe showed no window \"$caption\""
shoot "$window" quellmark-settings.png "$caption"
# Closing the settings window shows the main window.
xdotool windowfocus --sync "$window" key --clearmodifiers alt+F4
await_gone "$caption" || fail "quellmark.exe's \"$caption\" did not close on Alt+F4"
caption="HALVORN - Quellmark"
window=$(await_window "$caption") || fail "quellmark.exe showed no window \"$caption\""
shoot "$window" quellmark-main.png "$caption"
kill "${pids[-1]}" 2>/dev/null || true

(cd "$folder" && exec "$wine" ./Marlisk.exe) &
pids+=($!)
caption="QMX Corbanet Flash Programmer"
window=$(await_window "$caption") || fail "Marlisk.exe showed no window \"$caption\""
shoot "$window" marlisk-main.png "$caption"
kill "${pids[-1]}" 2>/dev/null || true

# --- 4. the installer ---------------------------------------------------------
# Into a fresh prefix of its own, silently, with the PATH asked for: the files
# of the zip, the Start-menu entries, the entry in "Apps" and the PATH; the
# four programs start from the installed folder, Marlisk keeps its settings
# per user there; then a silent uninstall leaves nothing of it behind.
step "the installer"
# The zip's windows above end with their prefix's programs.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
fresh=$tmp/installer-prefix
fresh_wine() { WINEPREFIX=$fresh "$wine" "$@"; }
fresh_query() { fresh_wine reg query "$@" 2>/dev/null | tr -d '\r'; }
WINEPREFIX=$fresh "$wine" wineboot --init >/dev/null 2>&1 || true
WINEPREFIX=$fresh "$wineserver" -w
# What the prefix holds before: files, and the user's PATH (none in a fresh
# prefix).
listing() {
  (cd "$fresh/drive_c" && find . \( -ipath './windows/temp' -o -ipath './users/*/temp' \) -prune -o -print) \
    | LC_ALL=C sort
}
listing >"$tmp/before.txt"
path_before=$(fresh_query 'HKCU\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p') || true

fresh_wine "$(windows_path "$setup")" /S /ADD_TO_PATH >/dev/null 2>&1 || fail "the silent install failed"
installed="$fresh/drive_c/Program Files/Quellmark and Marlisk"
[ -d "$installed" ] || fail "nothing installed in $installed"
# The same files as the zip, and the uninstaller.
diff <(cd "$folder" && find . -type f | LC_ALL=C sort) \
     <(cd "$installed" && find . -type f ! -name Uninstall.exe | LC_ALL=C sort) \
  || fail "the installer does not install the files of the zip"
[ -f "$installed/Uninstall.exe" ] || fail "no uninstaller in $installed"
# The window programs carry their icons (a PNG image among their resources),
# which the Start-menu entries show.
for exe in quellmark.exe Marlisk.exe; do
  x86_64-w64-mingw32-objdump -s -j .rsrc "$installed/$exe" | grep -c ' 89504e47 ' >/dev/null || fail "$exe has no icon"
done
for link in quellmark.lnk Marlisk.lnk; do
  [ -n "$(find "$fresh/drive_c" -ipath '*/start menu/programs/*' -name "$link" -print -quit)" ] \
    || fail "no Start-menu entry $link"
done
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\quellmark-marlisk'
fresh_query "$key" /v DisplayName | grep -c "Quellmark and Marlisk" >/dev/null || fail "no entry in Apps"
fresh_query "$key" /v UninstallString | grep -ci 'Quellmark and Marlisk\\Uninstall.exe' >/dev/null \
  || fail "the entry in Apps names no uninstaller"
fresh_query 'HKCU\Environment' /v Path | grep -ci 'Program Files\\Quellmark and Marlisk' >/dev/null \
  || fail "the folder is not on the user's PATH"
echo "ok: installed the zip's files, two Start-menu entries, an entry in Apps and the PATH"

# The command-line programs by their names alone, through the PATH.
version=$(fresh_wine cmd /c "quellmark-cli --version" 2>/dev/null | tr -d '\r')
[[ "$version" == "quellmark-cli "* ]] || fail "quellmark-cli from the PATH said: $version"
version=$(fresh_wine cmd /c "marlisk-cli --version" 2>/dev/null | tr -d '\r')
[[ "$version" == "marlisk-cli "* ]] || fail "marlisk-cli from the PATH said: $version"
# Marlisk, installed, keeps Marlisk.ini in the user's folder, made when it
# first closes, and never beside itself; marlisk-cli takes its port from it.
(cd "$installed" && WINEPREFIX=$fresh exec "$wine" ./Marlisk.exe) &
marlisk=$!
pids+=($marlisk)
caption="QMX Corbanet Flash Programmer"
window=$(await_window "$caption") || fail "the installed Marlisk.exe showed no window \"$caption\""
xdotool windowfocus --sync "$window" key --clearmodifiers alt+F4
for _ in $(seq 600); do kill -0 "$marlisk" 2>/dev/null || break; sleep 0.1; done
kill -0 "$marlisk" 2>/dev/null && fail "the installed Marlisk.exe did not close on Alt+F4"
user_ini=$(find "$fresh/drive_c/users" -ipath '*/appdata/local/marlisk/marlisk.ini' -print -quit)
[ -n "$user_ini" ] || fail "the installed Marlisk.exe kept no Marlisk.ini in the user's folder"
[ ! -e "$installed/Marlisk.ini" ] || fail "the installed Marlisk.exe wrote Marlisk.ini beside itself"
sed -i 's/^Serial Port=.*/Serial Port=4/; s/^Baud Rate=.*/Baud Rate=19200/' "$user_ini"
said=$(cd "$installed" && WINEPREFIX=$fresh "$wine" ./marlisk-cli.exe terminal </dev/null 2>&1 | tr -d '\r') || true
[[ "$said" == *"COM4 as 19200,n,8,1"* ]] || fail "the installed marlisk-cli.exe did not take the user's Marlisk.ini: $said"
(cd "$installed" && WINEPREFIX=$fresh exec "$wine" ./quellmark.exe) &
pids+=($!)
caption="HALVORN - Quellmark - Download Settings  "
await_window "$caption" >/dev/null || fail "the installed quellmark.exe showed no window \"$caption\""
kill "${pids[-1]}" 2>/dev/null || true
echo "ok: the four programs start from the installed folder; Marlisk.ini in the user's folder"

# The uninstaller runs a copy of itself from the temporary folder and returns
# at once: the prefix's wineserver ends once that copy has.
WINEPREFIX=$fresh "$wineserver" -k >/dev/null 2>&1 || true
WINEPREFIX=$fresh "$wineserver" -w
fresh_wine "C:\\Program Files\\Quellmark and Marlisk\\Uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall failed"
timeout 120 env WINEPREFIX="$fresh" "$wineserver" -w || fail "the uninstaller did not end within two minutes"
[ ! -e "$installed" ] || fail "the uninstaller left $installed: $(cd "$installed" && find . | head)"
fresh_query "$key" >/dev/null && fail "the entry in Apps is still there"
fresh_query 'HKLM\Software\Quellmark and Marlisk' >/dev/null && fail "the installer's registry key is still there"
path_after=$(fresh_query 'HKCU\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]* *//p') || true
[ "$path_after" == "$path_before" ] || fail "the user's PATH was \"$path_before\", is \"$path_after\""
# Files: only the user's own settings stay.
listing | grep -vi '^\./users/[^/]*/appdata/local/marlisk\(/marlisk\.ini\)\?$' >"$tmp/after.txt"
diff "$tmp/before.txt" "$tmp/after.txt" >"$tmp/left.txt" || fail "the uninstall left files behind:
$(cat "$tmp/left.txt")"
echo "ok: the silent uninstall left nothing but the user's Marlisk.ini"

echo "test-windows: all passed"
