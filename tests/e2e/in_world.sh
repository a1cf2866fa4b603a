#!/usr/bin/env bash
# Runs CMD in a private world: its own network, mount and process namespaces, where the
# maker's host names resolve to 127.0.0.1 and a test CA is trusted system-wide, so the shell
# can load its real https addresses from loopback servers with full TLS verification.
# Every process started inside ends with CMD.
#
# Usage: in_world.sh CMD [ARG...]
# Hosts come from the build: VESKO_APP_HOST, VESKO_OTHER_HOST, VESKO_DOMAIN.
# Inside, CMD sees VESKO_E2E_WORLD (the folder with ca.crt, server.crt, server.key, hosts)
# and VESKO_E2E_APP_HOST, VESKO_E2E_OTHER_HOST, VESKO_E2E_DOMAIN, VESKO_E2E_FOREIGN_HOST,
# VESKO_E2E_LOOKALIKE_HOST.
set -euo pipefail

if [ "${1:-}" = --inner ]; then
  shift
  ip link set lo up
  # WebKit's network process resolves with AI_ADDRCONFIG and finds nothing while only
  # loopback is configured; a veth pair gives it one more interface. No traffic goes there.
  ip link add v0 type veth peer name v1
  ip addr add 192.0.2.1/24 dev v0
  ip link set v0 up
  ip link set v1 up
  mount --bind "$VESKO_E2E_WORLD/hosts" /etc/hosts
  # A copy of the system's certificate folder with the test CA in the bundle and among the
  # subject-hash links, so clients that look anchors up by hash trust it too.
  mount --bind "$VESKO_E2E_WORLD/certs" /etc/ssl/certs
  # A private /tmp and keymap folder: X sockets, lock files and compiled keymaps of other worlds
  # stay apart from ours.
  . "$(dirname "$0")/../private_tmp.sh"
  private_tmp "$@" "${VESKO_BIN:-}"
  # Our bound bundle is the one every TLS client reads, whatever its defaults.
  export SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt
  "$@"
  exit $?
fi

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi
for tool in unshare ip openssl mount; do
  command -v "$tool" >/dev/null || { echo "in_world: $tool is missing (tools/deps.sh test)" >&2; exit 2; }
done

app_host=${VESKO_APP_HOST:-app.vesko.ir}
other_host=${VESKO_OTHER_HOST:-app.ezmo.ir}
domain=${VESKO_DOMAIN:-vesko.ir}
foreign=evil.test
# Ends in the maker's domain without the dot before it: a look-alike, not a subdomain.
lookalike=not$domain

# The world gets a private /tmp; its own folder lives outside it.
hold=${TMPDIR:-/var/tmp}
case "$hold" in /tmp | /tmp/*) hold=/var/tmp ;; esac
world=$(mktemp -d "$hold/vesko-world.XXXXXX")
trap 'rm -rf "$world"' EXIT
cd "$world"

quiet() { "$@" >openssl.log 2>&1 || { cat openssl.log >&2; exit 2; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=vesko-e2e-test-ca \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout ca.key -out ca.crt
quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=$app_host" -keyout server.key -out server.csr
{
  echo "subjectAltName=DNS:$app_host,DNS:*.$domain,DNS:$domain,DNS:$other_host,DNS:$foreign,DNS:$lookalike,DNS:localhost,IP:127.0.0.1"
  echo "basicConstraints=critical,CA:FALSE"
  echo "extendedKeyUsage=serverAuth"
} >server.ext
quiet openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
  -extfile server.ext -out server.crt

# A hosts file can't hold wildcards: a few subdomains are listed, and a test may append more
# (the file is bound in place, so appending reaches the resolver).
{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  for h in "$app_host" "$other_host" "$domain" "www.$domain" "sub.$domain" "api.$domain" "$foreign" "$lookalike"; do
    echo "127.0.0.1 $h"
  done
} >hosts
cat /etc/ssl/certs/ca-certificates.crt ca.crt >ca-bundle.pem
cp -a /etc/ssl/certs certs
rm certs/ca-certificates.crt
cp ca-bundle.pem certs/ca-certificates.crt
cp ca.crt certs/vesko-e2e-test-ca.pem
hash=$(openssl x509 -hash -noout -in ca.crt)
n=0
while [ -e "certs/$hash.$n" ]; do n=$((n + 1)); done
ln -s vesko-e2e-test-ca.pem "certs/$hash.$n"

export VESKO_E2E_WORLD=$world VESKO_E2E_APP_HOST=$app_host VESKO_E2E_OTHER_HOST=$other_host \
  VESKO_E2E_DOMAIN=$domain VESKO_E2E_FOREIGN_HOST=$foreign VESKO_E2E_LOOKALIKE_HOST=$lookalike
cd "$OLDPWD"
# Not exec: the trap removes the world folder once the namespaces are gone.
set +e
# A user who is not root gets the namespaces through a user namespace of its own.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
unshare "${as_root[@]}" --net --mount --pid --fork --mount-proc --kill-child "$0" --inner "$@"
rc=$?
exit $rc
