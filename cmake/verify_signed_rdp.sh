#!/bin/bash
# Checks a signed connection file the way the Remote Desktop client does: rebuilds the signed
# message from the file's own settings and its signature scope, and verifies the signature over
# it against a trusted root (the publisher's own certificate, or the root it chains to, the chain
# then coming from the signature), and, given a THUMBPRINT, that the signer's certificate has that
# SHA-1 thumbprint. Exit code 0 only for a good signature. The build checks what it signed with it.
#   verify_signed_rdp.sh FILE.rdp ROOT.pem [THUMBPRINT]
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 FILE.rdp ROOT.pem [THUMBPRINT]" >&2
    echo "Checks the signature of a signed connection file against ROOT.pem, a trusted root certificate;" >&2
    echo "given a THUMBPRINT, also that the signer's certificate has that SHA-1 thumbprint." >&2
    exit 2
fi
file=$1 root=$2 thumbprint=${3-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# UTF-16LE with a byte-order mark, lines ended by CR LF.
[ "$(head -c 2 "$file" | od -An -tx1 | tr -d ' ')" = fffe ] || { echo "no UTF-16LE byte-order mark"; exit 1; }
tail -c +3 "$file" | iconv -f UTF-16LE -t UTF-8 | sed 's/\r$//' >"$work/lines"

scope=$(sed -n 's/^signscope:s://p' "$work/lines")
signature=$(sed -n 's/^signature:s://p' "$work/lines")
[ -n "$scope" ] && [ -n "$signature" ] || { echo "not signed"; exit 1; }

# Each name in the scope is a setting's name in other letter case; the signed lines come in
# the scope's order, then the scope line itself and a terminating NUL.
: >"$work/message"
IFS=, read -ra names <<<"$scope"
for name in "${names[@]}"; do
    setting=$(tr '[:upper:]' '[:lower:]' <<<"$name")
    line=$(awk -v prefix="$setting:" 'index($0, prefix) == 1 { print; exit }' "$work/lines")
    [ -n "$line" ] || { echo "the scope names $name, which the file lacks"; exit 1; }
    printf '%s\r\n' "$line" >>"$work/message"
done
printf 'signscope:s:%s\r\n' "$scope" >>"$work/message"
iconv -f UTF-8 -t UTF-16LE "$work/message" >"$work/message.utf16"
printf '\0\0' >>"$work/message.utf16"

# 12 bytes of header (0x00010001, 0x00000001, length), then the DER of the CMS signature.
base64 -d <<<"$signature" >"$work/blob"
header=$(head -c 8 "$work/blob" | od -An -tx1 | tr -d ' ')
[ "$header" = 0100010001000000 ] || { echo "unexpected signature header $header"; exit 1; }
tail -c +13 "$work/blob" >"$work/signature.der"
openssl cms -verify -binary -inform DER -in "$work/signature.der" -content "$work/message.utf16" \
    -CAfile "$root" -purpose any -signer "$work/signer.pem" -out /dev/null 2>"$work/openssl.log" ||
    { cat "$work/openssl.log"; exit 1; }
signer=$(openssl x509 -in "$work/signer.pem" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :)
if [ -n "$thumbprint" ] && [ "$signer" != "$thumbprint" ]; then
    echo "signed by the certificate with the thumbprint $signer, not $thumbprint"
    exit 1
fi
echo "good signature: $file"
