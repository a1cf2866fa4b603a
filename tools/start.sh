#!/usr/bin/env bash
# Installs what is missing, builds, and starts the shell at its built-in address.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" build
"$root/tools/build.sh"
exec "$root/build/vesko_shipping" "$@"
