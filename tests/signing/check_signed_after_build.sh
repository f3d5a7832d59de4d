#!/bin/bash
# The route of an administrator whose token is on a Windows machine: a plain build, launcher.exe
# signed there afterwards (here with osslsigncode, as signtool signs: SHA-256, the chain in the
# signature), and the personal copies made from the signed file. ticket make accepts it, and its
# copy is the signed file byte for byte, so the copy verifies.
#   check_signed_after_build.sh PLAIN_EXE CERT.pem KEY.pem ROOT.pem TICKET_PROGRAM
set -euo pipefail

plain=$1 cert=$2 key=$3 root=$4 ticket=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

osslsigncode sign -h sha256 -certs "$cert" -key "$key" -in "$plain" -out "$work/launcher.exe" >/dev/null
osslsigncode verify -CAfile "$root" -in "$work/launcher.exe" >/dev/null 2>&1 ||
    { echo "FAIL: the launcher signed after the build does not verify"; exit 1; }
mkdir "$work/copies"
"$ticket" make VALMO_8 ivan.petrov S3cret --exe "$work/launcher.exe" --out "$work/copies" --allow-unconfigured \
    >"$work/ticket.log" 2>&1 || { cat "$work/ticket.log"; echo "FAIL: ticket make refused the signed launcher"; exit 1; }
copy=$work/copies/VALMO_8\$ivan.petrov\$S3cret\$.exe
cmp -s "$copy" "$work/launcher.exe" || { echo "FAIL: the copy is not the signed launcher byte for byte"; failed=1; }
if osslsigncode verify -CAfile "$root" -in "$copy" >/dev/null 2>&1; then
    echo "good signature: the copy that ticket make made of a launcher signed after the build"
else
    echo "FAIL: the copy of the launcher signed after the build does not verify"
    failed=1
fi
exit $failed
