# Sourced by the test runners. Inside a private mount namespace, private_tmp mounts a fresh
# /tmp (so parallel worlds never share X sockets, lock files or keymaps) and keeps visible the
# top folders of the given paths that live under the real /tmp, such as a checkout or a build
# folder there. The real /tmp stays reachable through a mount on /mnt, which exists only in
# this namespace.
private_tmp() {
  local outer=/mnt/vesko-outer-tmp p top
  mount -t tmpfs -o mode=0755 tmpfs /mnt
  mkdir -p "$outer"
  mount --bind /tmp "$outer"
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for p in "$@"; do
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
