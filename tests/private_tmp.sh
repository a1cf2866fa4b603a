# Sourced by the test runners (bash). Inside a private mount namespace, private_tmp mounts a
# fresh /tmp (so parallel worlds never share X sockets or lock files) and a fresh /var/lib/xkb,
# points TMPDIR there, and keeps visible the top folders under the real /tmp of the working
# folder, this checkout and the given paths, such as a build folder there. The real /tmp stays
# reachable through a mount on /mnt, which exists only in this namespace.
#
# Every world's Xvfb gets display :0 in its own /tmp, and the X server compiles its keymap into
# /var/lib/xkb/server-<display>.xkm and reads it back: with that folder shared, worlds starting
# at the same moment overwrite or remove each other's keymap ("XKB: Failed to compile keymap").
# The folder is scratch space by design, so each world gets its own.
private_tmp_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
private_tmp() {
  local outer=/mnt/vesko-outer-tmp p top
  mount -t tmpfs -o mode=0755 tmpfs /mnt
  mkdir -p "$outer"
  # Recursively, so that a world started inside another world still sees its checkout.
  mount --rbind /tmp "$outer"
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  mkdir -p /var/lib/xkb
  mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb
  export TMPDIR=/tmp
  for p in "$PWD" "$private_tmp_checkout" "$@"; do
    case "$p" in /*) ;; *) continue ;; esac
    p=$(realpath -m "$p")
    case "$p" in /tmp/?*) ;; *) continue ;; esac
    top=${p#/tmp/}
    top=/tmp/${top%%/*}
    [ -e "$top" ] || [ ! -e "$outer/${top#/tmp/}" ] && continue
    if [ -d "$outer/${top#/tmp/}" ]; then mkdir -p "$top"; else touch "$top"; fi
    mount --bind "$outer/${top#/tmp/}" "$top"
  done
}
