#!/bin/bash
# The build's signing steps. Each checks the certificate and the key again, as they are now (they
# may have been replaced, or the certificate may have expired, since configuring), prints what
# signs, then signs. Only certificate blocks are taken out of the certificate file, into a private
# temporary folder that is removed on every path, interrupt included; the PIN or the password
# reaches the signer through a pipe or openssl's env: form, never a file or a command line.
#   sign_step.sh CMAKE WHAT CERT KEY MODULE PURPOSES executable EXE TIME_FILE TIMESTAMP_URL OSSLSIGNCODE
#   sign_step.sh CMAKE WHAT CERT KEY MODULE PURPOSES connection-files TOOL OUT.cpp FILES_DIR EXE
# KEY is a PEM file, a PKCS#11 URI (MODULE is then the token's library) or empty for a .pfx;
# PURPOSES are those the certificate may list, separated by "|". A failed step removes the
# executable it signs or that would hold the signed files: one signed before must not look like
# the result of this build.
set -euo pipefail

cmake=$1 what=$2 cert=$3 key=$4 module=$5 purposes=$6 step=$7
shift 7
if [ "$step" = executable ]; then
    unfinished=("$1" "$1.signed")
else
    unfinished=("$2" "$4")
fi
work=$(mktemp -d)
done=0
cleanup() {
    rm -rf "$work"
    if [ $done = 0 ]; then
        rm -f "${unfinished[@]}"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

"$cmake" -DWHAT="$what" -DCERT="$cert" -DKEY="$key" -DLAUNCHER_PKCS11_MODULE="$module" -DPURPOSES="$purposes" \
    -P "$(dirname "$0")/signing_certificate.cmake"

# The signing certificate, and the certificates of its chain, each in a file of its own.
certificate_blocks() {
    awk -v signer="$work/signer.pem" -v chain="$work/chain.pem" '
        /^-----BEGIN CERTIFICATE-----/ { blocks++; copying = 1 }
        copying { print > (blocks == 1 ? signer : chain) }
        /^-----END CERTIFICATE-----/ { copying = 0 }'
}
# Everything in the private folder is the build's user's alone.
umask_before=$(umask)
umask 077
: >"$work/chain.pem"
if [ -z "$key" ]; then
    openssl pkcs12 -in "$cert" -nokeys -clcerts -passin env:LAUNCHER_PFX_PASSWORD | certificate_blocks
    openssl pkcs12 -in "$cert" -nokeys -cacerts -passin env:LAUNCHER_PFX_PASSWORD | sed -n \
        '/^-----BEGIN CERTIFICATE-----/,/^-----END CERTIFICATE-----/p' >"$work/chain.pem"
else
    certificate_blocks <"$cert"
fi
cat "$work/signer.pem" "$work/chain.pem" >"$work/certs.pem"

case $key in
pkcs11:*)
    secret=${LAUNCHER_PKCS11_PIN-}
    export PKCS11_MODULE_PATH=$module
    ;;
"") secret=${LAUNCHER_PFX_PASSWORD-} ;;
*) secret= ;;
esac

if [ "$step" = executable ]; then
    exe=$1 time_file=$2 timestamp_url=$3 osslsigncode=$4
    options=(sign -h sha256 -time "$(cat "$time_file")")
    if [ -n "$timestamp_url" ]; then
        options+=(-ts "$timestamp_url")
    fi
    case $key in
    pkcs11:*) options+=(-pkcs11module "$module" -certs "$work/certs.pem" -key "$key" -readpass /dev/stdin) ;;
    "") options+=(-pkcs12 "$cert" -readpass /dev/stdin) ;;
    *) options+=(-certs "$work/certs.pem" -key "$key") ;;
    esac
    # Some versions of osslsigncode refuse to overwrite their output.
    rm -f "$exe.signed"
    if ! printf '%s\n' "$secret" | "$osslsigncode" "${options[@]}" -in "$exe" -out "$exe.signed" >"$work/log" 2>&1; then
        echo "osslsigncode could not sign $exe:"
        cat "$work/log"
        exit 1
    fi
    chmod 755 "$exe.signed"
    mv "$exe.signed" "$exe"
else
    tool=$1 out=$2 files_dir=$3
    signer=(-signer "$work/signer.pem")
    if [ -s "$work/chain.pem" ]; then
        signer+=(-certfile "$work/chain.pem")
    fi
    case $key in
    pkcs11:*) signer+=(-engine pkcs11 -keyform engine -inkey "$key" -passin env:LAUNCHER_PKCS11_PIN) ;;
    "") signer+=(-inkey "$cert" -passin env:LAUNCHER_PFX_PASSWORD) ;;
    *) signer+=(-inkey "$key") ;;
    esac
    # What the tool writes is the build's, as the rest of the folder.
    umask "$umask_before"
    rm -rf "$files_dir"
    mkdir -p "$files_dir"
    "$tool" "$out" "$files_dir" "${signer[@]}"
fi
done=1
