#!/bin/bash
# Signs the connection files with the tool that renders them, into the step's private folder,
# verifies every file against the top of the certificate's chain and by the signer's thumbprint,
# and only then moves them and the source that holds them to their names. The executable that
# holds them, made from that source, goes first. See signing_step.sh for what every signing step
# shares.
#   sign_connection_files.sh --cmake CMAKE --cert CERT --key KEY --module MODULE --tool TOOL
#       --out OUT.cpp --files-dir DIR --work DIR --executable launcher.exe [--drop FILE]...
what="Signing connection files"
source "$(dirname "$0")/signing_step.sh"
require_options "cmake cert key module tool out files-dir work executable drop" "$@"
cert=$(option cert "$@") key=$(option key "$@") module=$(option module "$@") out=$(option out "$@")
files_dir=$(option files-dir "$@") work=$(option work "$@")
mapfile -t drop < <(option_values drop "$@")
build_umask=$(umask)

begin_step "$work" "$out" "${drop[@]}"
rm -f "$(option executable "$@")"
check_certificate "$(option cmake "$@")" "$what" "$cert" "$key" "$module" "TLS Web Server Authentication|Code Signing" \
    "$work"

signer=(-signer "$work/signer.pem")
if [ -s "$work/chain.pem" ]; then
    signer+=(-certfile "$work/chain.pem")
fi
case $key in
pkcs11:*)
    export PKCS11_MODULE_PATH=$module
    signer+=(-engine pkcs11 -keyform engine -inkey "$key" -passin env:LAUNCHER_PKCS11_PIN)
    ;;
# A .pfx encrypted the old way needs openssl's legacy provider, besides the default one.
"") signer+=(-inkey "$cert" -passin env:LAUNCHER_PFX_PASSWORD -provider default -provider legacy) ;;
*) signer+=(-inkey "$key") ;;
esac
mkdir "$work/files"
"$(option tool "$@")" "$work/signed.cpp" "$work/files" "${signer[@]}"
for file in "$work"/files/*.rdp; do
    "$(dirname "$0")/verify_signed_rdp.sh" "$file" "$(cat "$work/anchor")" "$(cat "$work/thumbprint")" \
        >"$work/verify.log" 2>&1 || refuse_unverified "$what" "$file" "$work" "$cert" "$work/verify.log"
done
# What the tool wrote is the build's, as the rest of the folder.
chmod "$(printf '%o' $((0777 & ~build_umask)))" "$work/files"
chmod "$(printf '%o' $((0666 & ~build_umask)))" "$work/signed.cpp" "$work"/files/*
rm -rf "$files_dir"
mv "$work/files" "$files_dir"
mv "$work/signed.cpp" "$out"
finish_step
