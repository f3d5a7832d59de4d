# What both signing steps do first, sourced by each after it has named its options in `step_options`.
# It reads them (--name value; --drop may repeat), makes the step's private folder, checks the
# certificate and the key again as they are now (they may have been replaced, or the certificate
# may have expired, since configuring), prints what signs, and takes only the certificates out of
# the certificate file, into that folder. The PIN or the password reaches the signer through a
# pipe or openssl's env: form, never a file or a command line.
#
# The folder (--work) lies in a folder of the build's own with mode 0700, and the step removes it
# on every path it can see; a step killed outright leaves it to the next, which removes it first.
# Until the step has finished, its output (--out) does not exist: the step removes the previous
# build's first, and, should it fail, also the --drop files, which may be signed with a
# certificate that is now refused.
set -euo pipefail

drop=()
while [ $# -gt 0 ]; do
    name=${1#--}
    name=${name//-/_}
    if [ $# -lt 2 ] || [[ " $step_options drop " != *" $name "* ]]; then
        echo "$0: unknown option, or no value: $1" >&2
        exit 2
    fi
    if [ "$name" = drop ]; then
        drop+=("$2")
    else
        printf -v "$name" '%s' "$2"
    fi
    shift 2
done

umask_before=$(umask)
umask 077
mkdir -p "$(dirname "$work")"
chmod 700 "$(dirname "$work")"
rm -rf "$work"
mkdir "$work"
export TMPDIR=$work
finished=0
cleanup() {
    # A writer of the step's that nobody came to read from.
    # shellcheck disable=SC2046 # one argument per job
    kill $(jobs -p) 2>/dev/null || true
    rm -rf "$work"
    if [ $finished = 0 ]; then
        rm -f "$out" "${drop[@]}"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
rm -f "$out"

# The checks write the signing certificate, its chain upward and the chain's top to the folder.
"$cmake" -DWHAT="$what" -DCERT="$cert" -DKEY="$key" -DLAUNCHER_PKCS11_MODULE="$module" -DPURPOSES="$purposes" \
    -DWORK="$work" -P "$(dirname "${BASH_SOURCE[0]}")/signing_certificate.cmake"
awk '/^-----BEGIN CERTIFICATE-----/ { blocks++ } blocks > 1' "$work/certs.pem" >"$work/chain.pem"
thumbprint=$(openssl x509 -in "$work/signer.pem" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :)

# What the signed files are verified against: the top of the chain when it is a root (self-signed),
# as the clients verify them; otherwise the roots this machine trusts, which hold that top's issuer
# when a public CA issued it.
if openssl verify -no-CApath -CAfile "$work/top.pem" "$work/top.pem" >/dev/null 2>&1; then
    anchor=$work/top.pem
else
    anchor=/etc/ssl/certs/ca-certificates.crt
fi
# Says why a signed file did not verify, and stops.
refuse_unverified() {
    echo "$what: $1 does not verify against $anchor with the signer's thumbprint $thumbprint:"
    cat "$work/verify.log"
    if [ "$anchor" != "$work/top.pem" ]; then
        echo "The chain in $cert ends below a root this machine trusts: append the root CA's certificate to it."
    fi
    exit 1
}

case $key in
pkcs11:*)
    secret=${LAUNCHER_PKCS11_PIN-}
    export PKCS11_MODULE_PATH=$module
    ;;
"") secret=${LAUNCHER_PFX_PASSWORD-} ;;
*) secret= ;;
esac
