#!/usr/bin/env bash
# Installs whatever of the build and test packages is missing (Debian 12).
# Usage: tools/deps.sh build|test
set -euo pipefail
build_pkgs=(build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev
  libsecret-1-dev libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev libidn2-dev
  libsimdjson-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openbox x11-utils xdotool wmctrl
  dbus dbus-x11 gnome-keyring libsecret-tools openssl ca-certificates python3 iproute2
  util-linux nodejs libglib2.0-bin clang-19 libclang-rt-19-dev)
want=("${build_pkgs[@]}")
[ "${1:-build}" = test ] && want+=("${test_pkgs[@]}")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
