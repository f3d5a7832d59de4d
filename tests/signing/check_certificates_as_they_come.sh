#!/bin/bash
# Certificates and .pfx files as administrators bring them sign both kinds, and every signature
# verifies and carries the chain of the signing certificate and nothing else; in one build folder
# reconfigured, one scenario a run:
#   oneliner             the self-signed certificate of the manual's openssl one-liner (CA:TRUE, Code
#                        Signing), trusted as it is
#   no-purposes          the plain one-liner without -addext: no Extended Key Usage, every purpose
#   signature-only       self-signed, its key usage Digital Signature alone, as code-signing guides make it
#   legacy-pfx           a .pfx encrypted with RC2, as older Windows and openssl pkcs12 -legacy write them
#   pfx-as-others-write  no localKeyID, the signing certificate last, its chain out of order, and a
#                        certificate of someone else's in it, which no signature carries
#   unreachable-crl      a certificate that names a CRL the build cannot reach, as every public CA's does
#   rootless-chain       a chain whose root is neither in the file nor trusted by this machine fails
#                        the build, which says to append the root
#   check_certificates_as_they_come.sh SCENARIO SOURCE_DIR WORK_DIR
source "$(dirname "$0")/signing_test_lib.sh"

scenario=$1 source_dir=$2 work=$3/$1
# The folder that every scenario reconfigures.
build=$3/build
rm -rf "$work"
mkdir -p "$work"
certs=$work
export LAUNCHER_PFX_PASSWORD=Pfx-93be17

configure() {
    configure_signing "$source_dir" "$build" "$work/configure.log" "$1" "$2" || or_show "$work/configure.log"
    build_signed "$build" "$work/build.log" || or_show "$work/build.log"
}
# The subjects of the certificates in a DER or PEM PKCS#7 signature, sorted.
embedded() {
    openssl pkcs7 -inform "$1" -in "$2" -print_certs -noout | sed -n 's/^subject=//p' | sed 's/ = /=/g' | sort
}
# expect_signed_with_chain WHAT ROOT SUBJECTS: everything signed verifies against ROOT, and the
# signatures carry exactly the certificates named SUBJECTS (sorted, one a line).
expect_signed_with_chain() {
    local what=$1 trusted=$2 subjects=$3 file
    expect_signed "$what" "$build" "$trusted"
    for file in launcher.exe ticket.exe; do
        osslsigncode extract-signature -pem -in "$build/$file" -out "$work/signature.pem" >/dev/null
        [ "$(embedded PEM "$work/signature.pem")" = "$subjects" ] ||
            fail "$what: $file carries $(embedded PEM "$work/signature.pem" | tr '\n' ';')"
        rm "$work/signature.pem"
    done
    tail -c +3 "$build/signed-files/VALMO_8.rdp" | iconv -f UTF-16LE -t UTF-8 | sed -n 's/^signature:s://p' |
        tr -d '\r' | base64 -d | tail -c +13 >"$work/signature.der"
    [ "$(embedded DER "$work/signature.der")" = "$subjects" ] ||
        fail "$what: VALMO_8.rdp carries $(embedded DER "$work/signature.der" | tr '\n' ';')"
}
# self_signed NAME OPTION...: a self-signed certificate NAME.pem and its key NAME.key, made by
# openssl req -x509 with the OPTIONs.
self_signed() {
    local name=$1
    shift
    openssl req -x509 -newkey rsa:3072 -sha256 -days 1095 -nodes -keyout "$certs/$name.key" -out "$certs/$name.pem" \
        "$@" 2>/dev/null
}
# The test chain: part1.pem the publisher, part2.pem the intermediate, part3.pem the root.
test_chain() {
    "$source_dir/tests/signing/make_test_certificates.sh" "$certs/chain"
    awk -v dir="$certs" '/BEGIN CERTIFICATE/ { n++ } { print > (dir "/part" n ".pem") }' "$certs/chain/cert.pem"
}

case $scenario in
oneliner)
    # As the manual gives it.
    self_signed rdp-signing -subj "/CN=Example Ltd RDP" -addext extendedKeyUsage=codeSigning
    configure "$certs/rdp-signing.pem" "$certs/rdp-signing.key"
    grep -qF "note: CN=Example Ltd RDP is self-signed and a CA's (CA:TRUE)" "$work/configure.log" ||
        fail "configuring does not note the self-signed CA certificate"
    expect_signed_with_chain "the openssl one-liner's certificate" "$certs/rdp-signing.pem" "CN=Example Ltd RDP"
    ;;
no-purposes)
    self_signed plain -subj "/CN=Example Ltd plain"
    configure "$certs/plain.pem" "$certs/plain.key"
    says "$work/configure.log" "note: CN=Example Ltd plain lists no Extended Key Usage, so it serves every purpose" ||
        fail "configuring does not note that the certificate lists no purpose"
    expect_signed_with_chain "a certificate without Extended Key Usage" "$certs/plain.pem" "CN=Example Ltd plain"
    ;;
signature-only)
    self_signed signer -subj "/CN=Example Ltd signer" -addext keyUsage=digitalSignature \
        -addext extendedKeyUsage=codeSigning
    configure "$certs/signer.pem" "$certs/signer.key"
    expect_signed_with_chain "a self-signed certificate whose key usage is Digital Signature alone" \
        "$certs/signer.pem" "CN=Example Ltd signer"
    ;;
legacy-pfx)
    test_chain
    openssl pkcs12 -export -legacy -in "$certs/chain/cert.pem" -inkey "$certs/chain/key.pem" \
        -passout env:LAUNCHER_PFX_PASSWORD -out "$certs/legacy.pfx"
    configure "$certs/legacy.pfx" ""
    expect_signed_with_chain "a .pfx encrypted with RC2" "$certs/chain/root.pem" \
        "$(printf 'CN=Launcher test %s\n' intermediate publisher root)"
    ;;
pfx-as-others-write)
    # Root, stranger, intermediate, publisher, without localKeyID.
    test_chain
    openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Someone else" -keyout "$certs/stranger.key" \
        -out "$certs/stranger.pem" 2>/dev/null
    openssl pkcs12 -export -nocerts -inkey "$certs/chain/key.pem" -passout env:LAUNCHER_PFX_PASSWORD \
        -certfile <(cat "$certs/part3.pem" "$certs/stranger.pem" "$certs/part2.pem" "$certs/part1.pem") \
        -out "$certs/signing.pfx" 2>/dev/null
    configure "$certs/signing.pfx" ""
    says "$work/configure.log" "which the signatures leave out: CN=Someone else" ||
        fail "configuring does not warn of the stranger in the .pfx"
    expect_signed_with_chain "a .pfx without localKeyID, the signing certificate last, with a stranger" \
        "$certs/chain/root.pem" "$(printf 'CN=Launcher test %s\n' intermediate publisher root)"
    ;;
unreachable-crl)
    # The build checks its own signature offline.
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
    self_signed rdp-signing -subj "/CN=Example Ltd RDP" -addext extendedKeyUsage=codeSigning
    openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Launcher test with a CRL" -keyout "$certs/crl.key" \
        -out "$certs/crl.csr" 2>/dev/null
    openssl x509 -req -in "$certs/crl.csr" -CA "$certs/rdp-signing.pem" -CAkey "$certs/rdp-signing.key" -set_serial 9 \
        -days 7 -out "$certs/crl.pem" 2>/dev/null \
        -extfile <(printf 'extendedKeyUsage=codeSigning\ncrlDistributionPoints=URI:http://127.0.0.1:9/ca.crl\n')
    cat "$certs/rdp-signing.pem" >>"$certs/crl.pem"
    configure "$certs/crl.pem" "$certs/crl.key"
    expect_signed_with_chain "a certificate whose CRL cannot be fetched" "$certs/rdp-signing.pem" \
        "$(printf '%s\n' "CN=Example Ltd RDP" "CN=Launcher test with a CRL")"
    ;;
rootless-chain)
    test_chain
    cat "$certs/part1.pem" "$certs/part2.pem" >"$certs/rootless.pem"
    configure_signing "$source_dir" "$build" "$work/configure.log" "$certs/rootless.pem" "$certs/chain/key.pem" ||
        or_show "$work/configure.log"
    expect_build_to_fail "a chain without its root, which this machine does not trust" \
        "append the root CA's certificate to it" "$build" "$work/build.log"
    ;;
*)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac

rm -rf "$work"
finish "$scenario"
