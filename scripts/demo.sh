#!/usr/bin/env bash
# The main job: installs what is missing, builds the loader's command-line
# client and the simulated controller, and downloads examples/demo.hex into it
# through the bootstrap loader (mode "anywhere", with the second-level loader
# and the record-by-record transfer). Prints the session log, then in one
# sentence what the simulated controller received and whether its memory now
# holds exactly the file's data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quellmark-cli virtual-target

baud=${DEMO_BAUD:-57600}
work=$(mktemp -d)
report="$work/report.json"
# The simulator prints its pseudo-terminal's path as its first line.
exec {target_out}< <(exec "$build/tools/virtual-target/virtual-target" --mode bootstrap \
                          --baud "$baud" --report "$report")
target_pid=$!
trap 'kill "$target_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r -t 10 -u "$target_out" device

echo "virtual-target on $device at $baud baud"
echo "quellmark-cli --port $device --baud $baud anywhere examples/demo.hex"
echo "----------------------------------------------------------------------"
status=0
"$build/loader/cli/quellmark-cli" --port "$device" --baud "$baud" \
  anywhere "$root/examples/demo.hex" || status=$?
echo "----------------------------------------------------------------------"
echo "quellmark-cli exit status: $status"
# The simulated board stays connected until it is told to go; it then writes
# its report.
kill -TERM "$target_pid" 2>/dev/null || true
wait "$target_pid" 2>/dev/null || true

# The simulator's memory as an Intel-hex file, so that srec_cmp can set it
# against demo.hex: each stretch of memory in the report is an address and
# its bytes in hexadecimal.
memory_equals_demo() {
  local addresses data inputs=() i
  mapfile -t addresses < <(grep -o '"address": [0-9][0-9]*' "$report" | grep -o '[0-9]*$')
  mapfile -t data < <(grep -o '"data": "[0-9A-Fa-f]*"' "$report" | cut -d'"' -f4)
  [ "${#addresses[@]}" -gt 0 ] && [ "${#addresses[@]}" -eq "${#data[@]}" ] || return 1
  for i in "${!addresses[@]}"; do
    printf '%b' "$(sed 's/../\\x&/g' <<< "${data[$i]}")" > "$work/memory-$i.bin"
    inputs+=("$work/memory-$i.bin" -binary -offset "${addresses[$i]}")
  done
  srec_cat "${inputs[@]}" -o "$work/memory.hex" -intel 2>/dev/null &&
    srec_cmp "$root/examples/demo.hex" -intel "$work/memory.hex" -intel >/dev/null 2>&1
}

if [ ! -s "$report" ]; then
  echo "The simulated controller wrote no report of what it received."
else
  records=$(grep -o '"records": [0-9]*' "$report" | grep -o '[0-9]*$')
  if grep -A1 '"secondLoader": {' "$report" | grep -q '"ours": true'; then
    received="both loaders"
  elif grep -A2 '"firstLoader": {' "$report" | grep -q '"ours": true'; then
    received="the first-level loader only"
  else
    received="no loader"
  fi
  if grep -q '"eofReceived": true' "$report"; then
    received="$received and $records records, the end-of-file record among them"
  else
    received="$received and $records records, but no end-of-file record"
  fi
  if memory_equals_demo; then
    echo "The simulated controller received $received; its memory now holds exactly the data of examples/demo.hex."
  else
    echo "The simulated controller received $received; its memory does NOT equal examples/demo.hex."
  fi
fi
exit "$status"
