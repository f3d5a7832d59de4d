#!/bin/bash
# A build given LAUNCHER_TIMESTAMP_URL signs launcher.exe with a time stamp that verifies. The
# time-stamp server is our own, on 127.0.0.1, answering with a throwaway time-stamping certificate.
# The ticket tool tells the time stamp, on Linux and (under Wine) on Windows alike: READ_SIGNATURES
# is the Linux build of read_signatures, TOOLS_DIR the Windows build's test tools, which hold the other.
#   check_timestamp.sh SOURCE_DIR WORK_DIR CERT.pem KEY.pem ROOT.pem READ_SIGNATURES TOOLS_DIR
source "$(dirname "$0")/signing_test_lib.sh"

source_dir=$1 work=$2 cert=$3 key=$4 root=$5 read_signatures=$6 tools=$7
rm -rf "$work"
mkdir -p "$work/tsa"
server=
wine_session=$source_dir/tests/wine/wine_session.sh
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    [ ! -d "$work/wine" ] || "$wine_session" destroy "$work/wine"
}
trap cleanup EXIT
# Nothing may go through a proxy: the server is on this machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

tsa=$work/tsa
openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Launcher test time stamps" \
    -addext "extendedKeyUsage=critical,timeStamping" -keyout "$tsa/key.pem" -out "$tsa/cert.pem" 2>/dev/null
echo 01 >"$tsa/serial"
cat >"$tsa/openssl.cnf" <<EOF
[tsa]
default_tsa = test_tsa
[test_tsa]
serial = $tsa/serial
signer_cert = $tsa/cert.pem
signer_key = $tsa/key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF

python3 "$source_dir/tests/signing/timestamp_server.py" "$tsa/openssl.cnf" "$tsa/port" 2>"$tsa/server.log" &
server=$!
for _ in $(seq 100); do
    [ -s "$tsa/port" ] && break
    sleep 0.1
done
[ -s "$tsa/port" ] || { echo "FAIL: the time-stamp server did not start"; exit 1; }
url=http://127.0.0.1:$(cat "$tsa/port")

cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
    -DLAUNCHER_CODE_SIGNING_CERT="$cert" -DLAUNCHER_CODE_SIGNING_KEY="$key" -DLAUNCHER_TIMESTAMP_URL="$url" \
    >"$work/configure.log" 2>&1 || or_show "$work/configure.log"
grep -F -- "-- Signing launcher.exe: on, " "$work/configure.log" | grep -F "time-stamped by $url" >/dev/null ||
    { echo "FAIL: configuring does not say that the signature is time-stamped"; exit 1; }
cmake --build "$work/build" --target launcher >"$work/build.log" 2>&1 || or_show "$work/build.log"
exe=$work/build/launcher.exe

[ "$(grep -c 'time stamp given' "$tsa/server.log")" = 1 ] || fail "the server gave no time stamp"
# The RFC 3161 counter-signature (szOID_RFC3161_counterSign) in the signature's unsigned attributes.
osslsigncode extract-signature -pem -in "$exe" -out "$work/signature.pem" >/dev/null
openssl asn1parse -in "$work/signature.pem" | grep ':1.3.6.1.4.1.311.3.3.1$' >/dev/null ||
    fail "the signature carries no RFC 3161 time stamp"
# osslsigncode reports the time stamp's own verification on a line of its own; a failed one only
# makes it fall back to the certificate's validity, so the line is what tells.
verify() {
    osslsigncode verify -CAfile "$root" -TSA-CAfile "$1" -in "$exe" >"$work/verify.log" 2>&1 || true
    grep -o 'Timestamp Server Signature verification: [a-z]*' "$work/verify.log" || true
}
if [ "$(verify "$tsa/cert.pem")" = "Timestamp Server Signature verification: ok" ] &&
    osslsigncode verify -CAfile "$root" -TSA-CAfile "$tsa/cert.pem" -in "$exe" >/dev/null 2>&1; then
    echo "good signature with a time stamp from $url"
else
    cat "$work/verify.log"
    fail "the time-stamped signature does not verify"
fi
if [ "$(verify "$root")" = "Timestamp Server Signature verification: failed" ]; then
    echo "rejected as it should be: the time stamp against another root"
else
    cat "$work/verify.log"
    fail "the time stamp verifies against a root that did not issue it"
fi

"$read_signatures" "$exe" >"$work/read.txt"
grep -F 'executable: signed by' "$work/read.txt" | grep -F ', time-stamped' >/dev/null ||
    { cat "$work/read.txt"; fail "ticket does not tell the time stamp"; }
"$wine_session" create "$work/wine" "$tools" >"$work/wine.log" 2>&1 || or_show "$work/wine.log"
cp "$tools/read_signatures.exe" "$exe" "$work/wine/prefix/drive_c/"
(cd "$work/wine/prefix/drive_c" &&
    timeout 60 "$wine_session" run "$work/wine" 'C:\read_signatures.exe' 'C:\launcher.exe') >"$work/read-exe.txt"
if cmp -s "$work/read.txt" "$work/read-exe.txt"; then
    echo "ticket tells the time stamp: $(grep -F 'executable:' "$work/read.txt")"
else
    diff "$work/read.txt" "$work/read-exe.txt" || true
    fail "ticket.exe reads the time-stamped signature otherwise than ticket"
fi

finish "a time-stamped signature"
