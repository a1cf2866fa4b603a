#!/bin/sh
# Makes a throw-away test CA and server certificates in DIR:
#   ca.crt            the test CA that the client is given
#   server.crt/.key   for 127.0.0.1 and localhost, signed by the test CA
#   wronghost.crt/.key  signed by the test CA, but only for evil.test
#   other-ca.crt      a CA that signed nothing the server shows
set -eu
dir=$1
cd "$dir"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
ca() {
  openssl req -x509 $ec -days 2 -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$1.key" -out "$1.crt" 2>/dev/null
}
leaf() {
  name=$1
  san=$2
  openssl req $ec -subj "/CN=$name" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$san" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$name.ext" -out "$name.crt" 2>/dev/null
}
ca ca
ca other-ca
leaf server "IP:127.0.0.1,DNS:localhost"
leaf wronghost "DNS:evil.test"
