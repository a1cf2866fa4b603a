#!/usr/bin/env bash
# Configures and builds into build/ at the repository root.
# Usage: tools/build.sh [-DSETTING=VALUE...] [--target NAME...]
# Settings go to the configure step; without a target everything is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
configure=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) configure+=("$1"); shift ;;
  esac
done
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  "${configure[@]}" >/dev/null
cmake --build "$root/build" -j"$(nproc)" "${targets[@]}"
