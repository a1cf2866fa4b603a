#!/usr/bin/env bash
# Runs CMD on a private Xvfb display with fresh HOME and XDG folders, and tears both down.
# WebKit's disk cache and storage would otherwise carry over between runs.
#
# Usage: in_display.sh CMD [ARG...]
# A listing run (--gtest_list_tests, used by test discovery at build time) needs no display.
set -euo pipefail

for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done
command -v Xvfb >/dev/null || { echo "in_display: Xvfb is missing (tools/deps.sh test)" >&2; exit 2; }

# As root, the run gets a private network namespace with only loopback, so its servers may take
# any port (80 included), and a private /tmp and keymap folder, so parallel X servers never
# share sockets, lock files or compiled keymaps.
if [ -z "${VESKO_DISPLAY_NS:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null &&
  command -v ip >/dev/null; then
  exec unshare --net --mount -- env VESKO_DISPLAY_NS=1 bash "$0" "$@"
fi
if [ "${VESKO_DISPLAY_NS:-}" = 1 ]; then
  ip link set lo up
  . "$(dirname "$0")/../private_tmp.sh"
  private_tmp "$@"
fi

world=$(mktemp -d "${TMPDIR:-/tmp}/vesko-display.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$world"
}
trap cleanup EXIT

mkdir -p "$world/home" "$world/data" "$world/cache" "$world/config" "$world/runtime"
chmod 0700 "$world/runtime"

# -displayfd picks a free display number itself; the private /tmp and keymap folder above keep
# servers started at the same moment apart.
: >"$world/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$world/display" 2>"$world/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 400); do
  [ -s "$world/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[ -s "$world/display" ] || { echo "in_display: Xvfb did not start" >&2; cat "$world/xvfb.log" >&2; exit 2; }

set +e
env -u DBUS_SESSION_BUS_ADDRESS \
  DISPLAY=":$(head -n1 "$world/display")" \
  HOME="$world/home" XDG_DATA_HOME="$world/data" XDG_CACHE_HOME="$world/cache" \
  XDG_CONFIG_HOME="$world/config" XDG_RUNTIME_DIR="$world/runtime" \
  WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 \
  LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11 \
  "$@"
rc=$?
set -e
exit $rc
