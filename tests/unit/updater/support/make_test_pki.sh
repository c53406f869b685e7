#!/bin/sh
# A throw-away CA and a server certificate for 127.0.0.1 signed by it, for loopback TLS servers.
# Usage: make_test_pki.sh <dir>  ->  <dir>/ca.pem, <dir>/server.pem, <dir>/server.key
# RSA, not ECDSA: Wine's certificate chain check refuses an ECDSA signature whose r or s is shorter
# than the curve's size (about one chain in forty), which made the Windows tests fail at random.
set -eu
dir=$1
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 \
    -keyout ca.key -out ca.pem -subj "/CN=DRAVLEN updater test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -newkey rsa:2048 -nodes \
    -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
