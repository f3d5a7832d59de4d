#!/bin/bash
# Signs the connection files with the tool that renders them, into the step's private folder,
# verifies every file against the top of the certificate's chain and by the signer's thumbprint,
# and only then moves them and the source that holds them to their names. The executable that
# holds them, made from that source, goes first. See signing_step.sh for what every signing step
# does first.
#   sign_connection_files.sh --cmake CMAKE --cert CERT --key KEY --module MODULE --tool TOOL
#       --out OUT.cpp --files-dir DIR --work DIR --executable launcher.exe [--drop FILE]...
step_options="cmake cert key module tool out files_dir work executable"
what="Signing connection files"
purposes="TLS Web Server Authentication|Code Signing"
source "$(dirname "$0")/signing_step.sh"
rm -f "$executable"

signer=(-signer "$work/signer.pem")
if [ -s "$work/chain.pem" ]; then
    signer+=(-certfile "$work/chain.pem")
fi
case $key in
pkcs11:*) signer+=(-engine pkcs11 -keyform engine -inkey "$key" -passin env:LAUNCHER_PKCS11_PIN) ;;
"") signer+=(-inkey "$cert" -passin env:LAUNCHER_PFX_PASSWORD) ;;
*) signer+=(-inkey "$key") ;;
esac
mkdir "$work/files"
"$tool" "$work/signed.cpp" "$work/files" "${signer[@]}"
for file in "$work"/files/*.rdp; do
    "$(dirname "$0")/verify_signed_rdp.sh" "$file" "$anchor" "$thumbprint" >"$work/verify.log" 2>&1 ||
        refuse_unverified "the signed $(basename "$file")"
done
# What the tool wrote is the build's, as the rest of the folder.
chmod "$(printf '%o' $((0777 & ~umask_before)))" "$work/files"
chmod "$(printf '%o' $((0666 & ~umask_before)))" "$work/signed.cpp" "$work"/files/*
rm -rf "$files_dir"
mv "$work/files" "$files_dir"
mv "$work/signed.cpp" "$out"
finished=1
