#!/bin/sh
# A test certificate authority and a server certificate for 127.0.0.1 signed
# by it, in the folder given as $1: ca.pem, server.pem, server.key. Also
# impostor.pem and impostor.key: a certificate for 127.0.0.1 whose issuer
# takes the name of a root in the system's store (ISRG Root X1) but not its
# key, and which does not say which key signed it, so that only a lookup in
# the system's store by name finds an issuer for it (the wrong one).
set -eu
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Velloran Test CA" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 \
  -subj "/C=US/O=Internet Security Research Group/CN=ISRG Root X1" \
  -keyout impostor-ca.key -out impostor-ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout impostor.key -out impostor.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nauthorityKeyIdentifier=none\n' > impostor.ext
openssl x509 -req -in impostor.csr -CA impostor-ca.pem -CAkey impostor-ca.key -CAcreateserial -days 3650 \
  -extfile impostor.ext -out impostor.pem 2>/dev/null
rm -f server.csr server.ext ca.srl impostor.csr impostor.ext impostor-ca.srl impostor-ca.key impostor-ca.pem
