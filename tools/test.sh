#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Each end-to-end test
# starts its own private world (display, window manager, D-Bus session with a
# Secret Service, loopback servers), so no display or bus is needed here.
#
# First the tests that need no window run once more in a build with the address
# and undefined-behaviour sanitizers; then every test runs in the normal build.
# Set VESKO_SKIP_SANITIZE=1 to skip the sanitizer stage. Then every fuzz target runs for
# VESKO_FUZZ_SECONDS (20; 0 skips the stage) on its seeds and new inputs, all at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/tools/deps.sh" test

if [ "${VESKO_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build (address, undefined)"
  cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVESKO_SANITIZE=ON >/dev/null
  cmake --build "$root/build-sanitize" -j"$jobs"
  (cd "$root/build-sanitize" && ctest --output-on-failure -j"$jobs" -LE 'e2e|webview-window')
fi

if [ "${VESKO_FUZZ_SECONDS:-20}" != 0 ]; then
  echo "== fuzz targets (clang-19, libFuzzer, address, undefined), ${VESKO_FUZZ_SECONDS:-20} s each"
  "$root/tests/fuzz/run.sh" "${VESKO_FUZZ_SECONDS:-20}"
fi

echo "== build"
"$root/tools/build.sh" -DVESKO_BUILD_TESTS=ON
echo "== every test"
cd "$root/build"
ctest --output-on-failure -j"${TEST_JOBS:-$jobs}" "$@"
