#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a copy of its seed corpus. Fails on the first crash, leak, sanitizer report
# or broken invariant (libFuzzer then exits nonzero and leaves the input in
# the work folder). Prints executions and corpus size per target.
#
#   fuzz/run-fuzzers.sh [SECONDS_PER_TARGET]      (default 60)
# Environment: BUILD_DIR (default build-fuzz), WORK_DIR (default a temporary
# folder, kept on failure).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$root/build-fuzz}
targets=(fuzz_hex_images fuzz_line_transfer fuzz_hex_check fuzz_config_file fuzz_settings_ini fuzz_rfc2217)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DENABLE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DWARNINGS_AS_ERRORS=ON \
  -DBUILD_GUI=OFF -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]}"

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/fuzz-run.XXXXXX")}
mkdir -p "$work"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for target in "${targets[@]}"; do
  corpus="$work/$target"
  rm -rf "$corpus"
  cp -r "$root/fuzz/corpus/$target" "$corpus"
  log="$work/$target.log"
  echo "=== $target: ${seconds}s"
  if (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$target-" "$corpus" >"$log" 2>&1); then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    files=$(find "$corpus" -type f | wc -l)
    bytes=$(du -sb "$corpus" | cut -f1)
    echo "$target: $runs executions, corpus $files inputs ($bytes bytes)"
  else
    echo "$target: FAILED; last lines of $log:"
    tail -n 40 "$log"
    status=1
  fi
done

if [ $status -eq 0 ] && [ -z "${WORK_DIR:-}" ]; then
  rm -rf "$work"
else
  echo "fuzz work folder kept: $work"
fi
exit $status
