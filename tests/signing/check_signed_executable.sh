#!/bin/bash
# The Authenticode signature of a signed launcher.exe verifies against the root its certificate
# chains to (the chain comes from the signature), in the executable itself, in a copy under a ticket name (the name is not part
# of what is signed) and in a copy that the ticket tool made; it does not verify against another
# root, nor after any one byte of the signed range has changed.
#   check_signed_executable.sh LAUNCHER_EXE ROOT.pem TICKET_PROGRAM
set -euo pipefail

exe=$1 root=$2 ticket=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

verifies() {
    osslsigncode verify -CAfile "$2" -in "$1" >"$work/verify.log" 2>&1
}
expect_good() {
    if verifies "$1" "$root"; then
        echo "good signature: $2"
    else
        cat "$work/verify.log"
        echo "FAIL: $2 does not verify"
        failed=1
    fi
}
expect_bad() {
    if verifies "$1" "$2"; then
        echo "FAIL: verifies after $3"
        failed=1
    else
        echo "rejected as it should be: $3"
    fi
}

expect_good "$exe" "launcher.exe"
# shellcheck disable=SC2016 # the dollar signs are the ticket's separators
renamed='VALMO_ORN$иван петров$S3cret$.exe'
cp "$exe" "$work/$renamed"
expect_good "$work/$renamed" "a copy under a ticket name"
mkdir "$work/copies"
"$ticket" make VALMO_8_CP_Online ivan.petrov S3cret --exe "$exe" --out "$work/copies" --allow-unconfigured >/dev/null
expect_good "$work/copies/VALMO_8_CP_Online\$ivan.petrov\$S3cret\$.exe" "a copy made by ticket make"

openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Launcher test publisher" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/other-key.pem" -out "$work/other-cert.pem" 2>/dev/null
expect_bad "$exe" "$work/other-cert.pem" "another root with the same name"

# The signed range: everything but the header's checksum and certificate-table entry, and the
# certificate table itself at the end. One byte early in the headers, one in the middle of the
# code, and the last byte before the certificate table.
table=$(i686-w64-mingw32-objdump -p "$exe" | awk '/Security Directory/ { print $3 }')
[ -n "$table" ] && [ $((16#$table)) -gt 0 ] || { echo "FAIL: no certificate table"; exit 1; }
table=$((16#$table))
for offset in 64 $((table / 2)) $((table - 1)); do
    cp "$exe" "$work/changed.exe"
    old=$(od -An -tu1 -j "$offset" -N1 "$exe" | tr -d ' ')
    printf "\\$(printf '%03o' $(((old + 1) % 256)))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
    expect_bad "$work/changed.exe" "$root" "one byte changed at offset $offset"
done

[ $failed = 0 ] && echo "launcher.exe is signed, and only its own unchanged bytes verify"
exit $failed
