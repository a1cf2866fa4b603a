#!/usr/bin/env bash
# Runs invoke_bench on a private display inside a private network namespace, where the loopback
# port 80 that its page server needs is free. Usage: run.sh INVOKE_BENCH [CALLS]
set -euo pipefail
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  env WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 \
  LIBGL_ALWAYS_SOFTWARE=1 "$@"
