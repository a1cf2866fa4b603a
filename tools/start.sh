#!/usr/bin/env bash
# Installs what is missing, builds the program (no tests), and starts the shell at its built-in
# address. The test packages and targets are tools/test.sh's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" build
"$root/tools/build.sh" -DVESKO_BUILD_TESTS=OFF --target vesko_shipping
exec "$root/build/vesko_shipping" "$@"
