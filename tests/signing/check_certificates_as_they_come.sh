#!/bin/bash
# Certificates and .pfx files as administrators bring them sign both kinds, and every signature
# verifies, in one build folder: the self-signed certificate of the usual openssl one-liner (CA:TRUE),
# trusted as it is; and a .pfx as other tools write it (no localKeyID, the signing certificate last,
# its chain out of order, a certificate of someone else's in it), whose signatures carry the chain
# of the signing certificate and nothing else; and a certificate that names a CRL the build cannot
# reach, as every public CA's does. A chain whose root is neither in the file nor trusted by this
# machine fails the build, which says to append the root.
#   check_certificates_as_they_come.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/certs"
certs=$work/certs
build=$work/build
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# osslsigncode 2.9 fetches the CRLs a certificate names unless told not to; 2.5 fetches none.
no_crl=()
if [[ $(osslsigncode -h 2>&1 || true) == *-ignore-crl* ]]; then
    no_crl=(-ignore-crl)
fi

configure() {
    cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
        -DLAUNCHER_RDP_SIGNING_CERT="$1" -DLAUNCHER_RDP_SIGNING_KEY="$2" \
        -DLAUNCHER_CODE_SIGNING_CERT="$1" -DLAUNCHER_CODE_SIGNING_KEY="$2" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; exit 1; }
    cmake --build "$build" --target launcher ticket >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
}
# The subjects of the certificates in a DER or PEM PKCS#7 signature, sorted.
embedded() {
    openssl pkcs7 -inform "$1" -in "$2" -print_certs -noout | sed -n 's/^subject=//p' | sed 's/ = /=/g' | sort
}
# expect_signed WHAT ROOT SUBJECTS: both executables and the connection files verify against ROOT,
# and their signatures carry exactly the certificates named SUBJECTS (sorted, one a line).
expect_signed() {
    local what=$1 trusted=$2 subjects=$3 file
    for file in launcher.exe ticket.exe; do
        osslsigncode verify "${no_crl[@]}" -CAfile "$trusted" -in "$build/$file" >/dev/null 2>&1 ||
            fail "$what: $file does not verify"
        osslsigncode extract-signature -pem -in "$build/$file" -out "$work/signature.pem" >/dev/null
        [ "$(embedded PEM "$work/signature.pem")" = "$subjects" ] ||
            fail "$what: $file carries $(embedded PEM "$work/signature.pem" | tr '\n' ';')"
        rm "$work/signature.pem"
    done
    "$source_dir/tests/signing/check_signed_files.sh" "$build/signed-files" "$trusted" >"$work/files.log" ||
        { cat "$work/files.log"; fail "$what: the signed connection files do not all verify"; }
    tail -c +3 "$build/signed-files/VALMO_8.rdp" | iconv -f UTF-16LE -t UTF-8 | sed -n 's/^signature:s://p' |
        tr -d '\r' | base64 -d | tail -c +13 >"$work/signature.der"
    [ "$(embedded DER "$work/signature.der")" = "$subjects" ] ||
        fail "$what: VALMO_8.rdp carries $(embedded DER "$work/signature.der" | tr '\n' ';')"
    [ $failed = 1 ] || echo "signed and verified, with its chain alone: $what"
}

# The one-liner of the README, as it stands there.
(
    cd "$certs"
    openssl req -x509 -newkey rsa:3072 -sha256 -days 1095 -nodes -keyout rdp-signing.key -out rdp-signing.pem \
        -subj "/CN=Example Ltd RDP" -addext extendedKeyUsage=codeSigning 2>/dev/null
)
configure "$certs/rdp-signing.pem" "$certs/rdp-signing.key"
grep -qF "note: CN=Example Ltd RDP is self-signed and a CA's (CA:TRUE)" "$work/configure.log" ||
    fail "configuring does not note the self-signed CA certificate"
expect_signed "the openssl one-liner's certificate" "$certs/rdp-signing.pem" "CN=Example Ltd RDP"

# The test chain, with a stranger, written without localKeyID: root, stranger, intermediate, publisher.
"$source_dir/tests/signing/make_test_certificates.sh" "$certs/chain"
awk -v dir="$certs" '/BEGIN CERTIFICATE/ { n++ } { print > (dir "/part" n ".pem") }' "$certs/chain/cert.pem"
openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Someone else" -keyout "$certs/stranger.key" \
    -out "$certs/stranger.pem" 2>/dev/null
export LAUNCHER_PFX_PASSWORD=Pfx-93be17
openssl pkcs12 -export -nocerts -inkey "$certs/chain/key.pem" -passout env:LAUNCHER_PFX_PASSWORD \
    -certfile <(cat "$certs/part3.pem" "$certs/stranger.pem" "$certs/part2.pem" "$certs/part1.pem") \
    -out "$certs/signing.pfx" 2>/dev/null
configure "$certs/signing.pfx" ""
# CMake wraps its warnings.
tr -s ' \n' ' ' <"$work/configure.log" | grep -F "which the signatures leave out: CN=Someone else" >/dev/null ||
    fail "configuring does not warn of the stranger in the .pfx"
expect_signed "a .pfx without localKeyID, the signing certificate last, with a stranger" "$certs/chain/root.pem" \
    "$(printf 'CN=Launcher test %s\n' intermediate publisher root)"

# A CRL distribution point that does not answer: the build checks its own signature offline.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
(
    cd "$certs"
    openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Launcher test with a CRL" -keyout crl.key -out crl.csr \
        2>/dev/null
    openssl x509 -req -in crl.csr -CA rdp-signing.pem -CAkey rdp-signing.key -set_serial 9 -days 7 -out crl.pem \
        -extfile <(printf 'extendedKeyUsage=codeSigning\ncrlDistributionPoints=URI:http://127.0.0.1:9/ca.crl\n') \
        2>/dev/null
    cat rdp-signing.pem >>crl.pem
)
configure "$certs/crl.pem" "$certs/crl.key"
expect_signed "a certificate whose CRL cannot be fetched" "$certs/rdp-signing.pem" \
    "$(printf '%s\n' "CN=Example Ltd RDP" "CN=Launcher test with a CRL")"

cat "$certs/part1.pem" "$certs/part2.pem" >"$certs/rootless.pem"
cmake -S "$source_dir" -B "$build" -DLAUNCHER_RDP_SIGNING_CERT="$certs/rootless.pem" \
    -DLAUNCHER_RDP_SIGNING_KEY="$certs/chain/key.pem" -DLAUNCHER_CODE_SIGNING_CERT="$certs/rootless.pem" \
    -DLAUNCHER_CODE_SIGNING_KEY="$certs/chain/key.pem" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
if cmake --build "$build" --target launcher ticket >"$work/build.log" 2>&1; then
    fail "a chain without its root, which this machine does not trust, was signed with"
elif ! grep -qF "append the root CA's certificate to it" "$work/build.log"; then
    cat "$work/build.log"
    fail "a chain without its root fails the build without saying to append the root"
elif [ -e "$build/launcher.exe" ] || [ -e "$build/ticket.exe" ]; then
    fail "a chain without its root left a signed executable"
else
    echo "failed as it should: a chain without its root, which this machine does not trust"
fi

rm -rf "$work"
exit $failed
