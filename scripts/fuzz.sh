#!/usr/bin/env bash
# The fuzz targets of testing/fuzz, built with clang and libFuzzer in their own folder.
#
#   scripts/fuzz.sh --replay [TARGET...]   runs every target once over its committed seeds
#                                          (testing/fuzz/corpus/<target>); CI does this
#   scripts/fuzz.sh SECONDS [TARGET...]    fuzzes each target for SECONDS (before a release:
#                                          300 or more), ZEL_FUZZ_JOBS targets at once (default 3)
#
# Fuzzing reads the committed seeds and keeps what it finds in <build>/corpus/<target>; an input
# that fails is written to <build>/crashes/<target>/ and fails the script. Each target's log, with
# its execution count, is <build>/logs/<target>.log.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEL_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${ZEL_JOBS:-$(nproc)}"
parallel="${ZEL_FUZZ_JOBS:-3}"

usage() { sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 2; }
[ $# -ge 1 ] || usage
mode="$1"
shift
if [ "$mode" != "--replay" ] && ! [[ "$mode" =~ ^[0-9]+$ ]]; then usage; fi

bash "$here/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_FUZZ=ON >/dev/null
cmake --build "$build" --parallel "$jobs" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/testing/fuzz/*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

supp="$here/testing/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/logs"

if [ "$mode" = "--replay" ]; then
  failed=()
  for t in "${targets[@]}"; do
    seeds=("$here/testing/fuzz/corpus/$t"/*)
    if "$build/fuzz/fuzz_$t" "${seeds[@]}" >"$build/logs/$t-replay.log" 2>&1; then
      echo "fuzz replay: $t: ${#seeds[@]} seeds clean"
    else
      tail -40 "$build/logs/$t-replay.log"
      failed+=("$t")
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz replay failed: ${failed[*]}" >&2
    exit 1
  fi
  exit 0
fi

run_one() {
  local t="$1"
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$mode" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t/" "$build/corpus/$t" "$here/testing/fuzz/corpus/$t" \
    >"$build/logs/$t.log" 2>&1
}

failed=()
pids=()
names=()
wait_one() {
  wait "${pids[0]}" || failed+=("${names[0]}")
  local runs
  runs="$(grep -h 'stat::number_of_executed_units' "$build/logs/${names[0]}.log" | awk '{print $2}' || true)"
  echo "fuzz: ${names[0]}: ${runs:-?} executions"
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
}
for t in "${targets[@]}"; do
  [ ${#pids[@]} -lt "$parallel" ] || wait_one
  run_one "$t" &
  pids+=("$!")
  names+=("$t")
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "=== $t"
    tail -40 "$build/logs/$t.log"
  done
  echo "fuzzing failed: ${failed[*]} (inputs in $build/crashes/)" >&2
  exit 1
fi
