#!/bin/sh
# Runs a test command in a private world: fresh HOME and XDG folders, no display,
# and one of these buses, named by VESKO_SIGNIN_WORLD:
#   none     no D-Bus session at all (also when the variable is unset)
#   keyring  a private session bus with gnome-keyring, its login collection unlocked
#   nosvc    a private session bus on which nothing provides a Secret Service
# Usage: VESKO_SIGNIN_WORLD=MODE world.sh COMMAND [ARG...]
set -eu
mode=${VESKO_SIGNIN_WORLD:-none}
unset VESKO_SIGNIN_WORLD
root=$(mktemp -d "${TMPDIR:-/tmp}/vesko-signin-world.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 0700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
# A display would make a locked keyring start a prompter that nobody answers.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS VESKO_SIGNIN_DIR VESKO_SHARED_SIGNIN
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
case "$mode" in
  none)
    "$@"
    ;;
  keyring)
    dbus-run-session -- sh -c 'echo -n test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null; exec "$@"' world "$@"
    ;;
  nosvc)
    grep -v standard_session_servicedirs /usr/share/dbus-1/session.conf > "$root/nosvc.conf"
    dbus-run-session --config-file="$root/nosvc.conf" -- "$@"
    ;;
  *)
    echo "world.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
