# Sourced by the test runners (bash). Inside a private mount namespace, private_tmp mounts a
# fresh /tmp (so parallel worlds never share X sockets, lock files or keymaps), points TMPDIR
# there, and keeps visible the top folders under the real /tmp of the working folder, this
# checkout and the given paths, such as a build folder there. The real /tmp stays reachable
# through a mount on /mnt, which exists only in this namespace.
private_tmp_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
private_tmp() {
  local outer=/mnt/vesko-outer-tmp p top
  mount -t tmpfs -o mode=0755 tmpfs /mnt
  mkdir -p "$outer"
  mount --bind /tmp "$outer"
  mount -t tmpfs -o mode=1777 tmpfs /tmp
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
