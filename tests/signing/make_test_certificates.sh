#!/bin/bash
# Makes throwaway certificates for the signed test builds, shaped as a public CA's are: a root, an
# intermediate CA, and a signing certificate for both purposes (Code Signing, Server
# Authentication), valid for 7 days.
#   make_test_certificates.sh DIR   writes DIR/root.pem (the one to trust), DIR/cert.pem (the
#                                   signing certificate, then the intermediate and the root, against
#                                   which the build verifies what it signed) and DIR/key.pem
set -euo pipefail

dir=$1
mkdir -p "$dir"
cd "$dir"
ca='basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n'
openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Launcher test root" \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout root.key -out root.pem 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Launcher test intermediate" \
    -keyout intermediate.key -out intermediate.csr 2>/dev/null
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -set_serial 2 -days 7 \
    -extfile <(printf "$ca") -out intermediate.pem 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Launcher test publisher" -keyout key.pem \
    -out publisher.csr 2>/dev/null
openssl x509 -req -in publisher.csr -CA intermediate.pem -CAkey intermediate.key -set_serial 3 -days 7 \
    -extfile <(printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning,serverAuth\n') \
    -out publisher.pem 2>/dev/null
cat publisher.pem intermediate.pem root.pem >cert.pem
rm root.key intermediate.key ./*.csr publisher.pem intermediate.pem
