#!/bin/bash
# Signs an executable (Authenticode, SHA-256) into a file of the step's private folder, verifies it
# against the top of the certificate's chain and by the signer's thumbprint, and only then moves it
# to its name. See signing_step.sh for what every signing step shares.
#   sign_executable.sh --cmake CMAKE --what TEXT --cert CERT --key KEY --module MODULE
#       --unsigned LINKED.exe --out NAME.exe --work DIR --inputs INPUTS_FILE --timestamp-url URL
#       --osslsigncode OSSLSIGNCODE [--drop FILE]...
# KEY is a PEM file, a PKCS#11 URI (MODULE is then the token's library) or empty for a .pfx; the
# INPUTS_FILE of signing_inputs.cmake holds the signing time.
source "$(dirname "$0")/signing_step.sh"
require_options "cmake what cert key module unsigned out work inputs timestamp-url osslsigncode drop" "$@"
what=$(option what "$@") cert=$(option cert "$@") key=$(option key "$@") module=$(option module "$@")
unsigned=$(option unsigned "$@") out=$(option out "$@") work=$(option work "$@") inputs=$(option inputs "$@")
timestamp_url=$(option timestamp-url "$@") osslsigncode=$(option osslsigncode "$@")
mapfile -t drop < <(option_values drop "$@")

begin_step "$work" "$out" "${drop[@]}"
check_certificate "$(option cmake "$@")" "$what" "$cert" "$key" "$module" "Code Signing" "$work"

options=(sign -h sha256 -time "$(sed -n 's/^time //p' "$inputs")")
if [ -n "$timestamp_url" ]; then
    options+=(-ts "$timestamp_url")
fi
case $key in
pkcs11:*) options+=(-pkcs11module "$module" -certs "$work/certs.pem" -key "$key" -readpass /dev/stdin) ;;
"")
    # osslsigncode embeds every certificate of a .pfx: it reads one holding the key and the chain
    # alone, written for it through a pipe, so that the key lands in no file.
    mkfifo "$work/signing.p12"
    openssl pkcs12 -legacy -in "$cert" -nocerts -nodes -passin env:LAUNCHER_PFX_PASSWORD |
        openssl pkcs12 -export -inkey /dev/stdin -in "$work/certs.pem" -passout env:LAUNCHER_PFX_PASSWORD \
            -out "$work/signing.p12" &
    options+=(-pkcs12 "$work/signing.p12" -readpass /dev/stdin)
    ;;
*) options+=(-certs "$work/certs.pem" -key "$key") ;;
esac
if ! signing_secret "$key" | "$osslsigncode" "${options[@]}" -in "$unsigned" -out "$work/signed.exe" \
    >"$work/log" 2>&1; then
    echo "osslsigncode could not sign $out:"
    cat "$work/log"
    exit 1
fi
# osslsigncode 2.9 fetches the CRLs that the certificate names, and fails without the network,
# unless told -ignore-crl; what is checked here is the signature just made. 2.5 fetches none, and
# knows no such option.
verify_options=(-CAfile "$(cat "$work/anchor")" -require-leaf-hash "sha1:$(cat "$work/thumbprint")")
usage=$("$osslsigncode" -h 2>&1 || true)
if [[ $usage == *-ignore-crl* ]]; then
    verify_options+=(-ignore-crl)
fi
"$osslsigncode" verify "${verify_options[@]}" -in "$work/signed.exe" >"$work/verify.log" 2>&1 ||
    refuse_unverified "$what" "$out" "$work" "$cert" "$work/verify.log"
chmod 755 "$work/signed.exe"
mv "$work/signed.exe" "$out"
finish_step
