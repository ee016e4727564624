#!/usr/bin/env bash
# The main job: installs what is missing, builds the loader's command-line
# client and the simulated controller, and downloads examples/demo.hex into it
# through the bootstrap loader (mode "anywhere", with the second-level loader
# and the record-by-record transfer). Prints the session log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quellmark-cli virtual-target

baud=${DEMO_BAUD:-57600}
report=$(mktemp --suffix=.json)
# The simulator prints its pseudo-terminal's path as its first line.
exec {target_out}< <(exec "$build/tools/virtual-target/virtual-target" --mode bootstrap \
                          --baud "$baud" --report "$report")
target_pid=$!
trap 'kill "$target_pid" 2>/dev/null || true; rm -f "$report"' EXIT
read -r -t 10 -u "$target_out" device

echo "virtual-target on $device at $baud baud"
echo "quellmark-cli --port $device --baud $baud anywhere examples/demo.hex"
echo "----------------------------------------------------------------------"
status=0
"$build/loader/cli/quellmark-cli" --port "$device" --baud "$baud" \
  anywhere "$root/examples/demo.hex" || status=$?
echo "----------------------------------------------------------------------"
echo "quellmark-cli exit status: $status"
wait "$target_pid" 2>/dev/null || true
if [ -s "$report" ]; then
  echo "what the simulated controller received: $(tr -d '\n' < "$report" | head -c 300)..."
fi
exit "$status"
