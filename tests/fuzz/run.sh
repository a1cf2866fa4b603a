#!/usr/bin/env bash
# Builds the fuzz targets (clang-19, libFuzzer, address and undefined-behaviour sanitizers) in
# build-fuzz/ and runs each for SECONDS (default 20), all at once, on its checked-in seeds plus
# the inputs it finds. Prints the executions and findings of each target; exits non-zero on
# any finding (a crash, a sanitizer report, a wrong answer, a hang or a leak).
#
# Usage: tests/fuzz/run.sh [SECONDS] [TARGET...]      (targets by name: url args ...)
# Kept inputs and findings go to build-fuzz/fuzz-work/, never into the checked-in corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
shift || true
build="$root/build-fuzz"

command -v clang++-19 >/dev/null || { echo "fuzz: clang++-19 is missing (tools/deps.sh test)" >&2; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DVESKO_FUZZ=ON -DVESKO_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" --target vesko_fuzz -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

work="$build/fuzz-work"
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
pids=()
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  rm -rf "$work/$t"
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  # -timeout: an input that takes this long is a hang, and a finding like any other.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work/$t/findings/" \
    "$work/$t/corpus" "$root/tests/fuzz/corpus/$t" >"$work/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-16s %12s %8s %8s  %s\n' target executions seeds kept result
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -n1)
  seeds=$(find "$root/tests/fuzz/corpus/$t" -type f | wc -l)
  kept=$(find "$work/$t/corpus" -type f | wc -l)
  findings=$(find "$work/$t/findings" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ] || [ "$findings" != 0 ]; then
    result="FINDING (exit $rc), see $work/$t/log"
    failed=1
  fi
  printf '%-16s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "$seeds" "$kept" "$result"
done
if [ "$failed" != 0 ]; then
  for t in "${targets[@]}"; do
    if grep -q -E '^(finding:|==[0-9]+==ERROR)|runtime error' "$work/$t/log"; then
      echo "== $t"
      grep -m1 -A12 -E '^(finding:|==[0-9]+==ERROR)|runtime error' "$work/$t/log"
      ls "$work/$t/findings"
    fi
  done
fi
exit $failed
