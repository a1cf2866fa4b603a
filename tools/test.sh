#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Each end-to-end test
# starts its own private world (display, window manager, D-Bus session with a
# Secret Service, loopback servers), so no display or bus is needed here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" test
"$root/tools/build.sh"
cd "$root/build"
ctest --output-on-failure -j"${TEST_JOBS:-4}" "$@"
