#!/bin/bash
# Configuring a Windows build refuses each kind of certificate that clients would not trust, and
# each file it cannot sign with, saying what is wrong; it warns about a certificate that expires
# within 30 days, a code-signing key shorter than public CAs issue, and a SHA-1 signature.
#   check_certificate_refusals.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/certs"
cd "$work/certs"
failed=0

# make_certificate NAME KEY_OPTIONS PURPOSES [OPTION...]: a self-signed certificate NAME.pem with
# key NAME.key, not a CA's unless an OPTION says so.
make_certificate() {
    local name=$1 key_options=$2 purposes=$3
    shift 3
    openssl req -x509 $key_options -nodes -days "${days:-365}" -subj "/CN=Test $name" \
        -addext "extendedKeyUsage=$purposes" -addext "basicConstraints=${ca:-CA:FALSE}" "$@" \
        -keyout "$name.key" -out "$name.pem" 2>/dev/null
}
make_certificate good "-newkey rsa:2048" codeSigning,serverAuth
make_certificate strong "-newkey rsa:3072" codeSigning,serverAuth
make_certificate sha1 "-newkey rsa:3072" codeSigning,serverAuth -sha1
make_certificate encipher "-newkey rsa:2048" codeSigning,serverAuth -addext "keyUsage=keyEncipherment"
make_certificate signer "-newkey rsa:2048" codeSigning,serverAuth -addext "keyUsage=critical,digitalSignature"
ca=critical,CA:TRUE make_certificate ca "-newkey rsa:2048" codeSigning,serverAuth
make_certificate server "-newkey rsa:2048" serverAuth
make_certificate client "-newkey rsa:2048" clientAuth
make_certificate ec "-newkey ec -pkeyopt ec_paramgen_curve:P-256" codeSigning,serverAuth
days=20 make_certificate expiring "-newkey rsa:2048" codeSigning,serverAuth
openssl req -x509 -newkey rsa:2048 -nodes -days 365 -subj "/CN=Test none" -addext basicConstraints=CA:FALSE \
    -keyout none.key -out none.pem 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key 2>/dev/null
openssl pkey -in good.key -aes256 -passout pass:secret -out encrypted.key
# Expired: openssl ca is the only command here that takes dates in the past.
printf '%s\n' '[ca]' 'default_ca = ca' '[ca]' 'database = index.txt' 'new_certs_dir = .' 'serial = serial' \
    'default_md = sha256' 'policy = any' '[any]' 'commonName = supplied' \
    '[purposes]' 'extendedKeyUsage = codeSigning,serverAuth' >ca.cnf
: >index.txt
echo 01 >serial
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Test expired" -keyout expired.key -out expired.csr 2>/dev/null
openssl ca -batch -config ca.cnf -selfsign -keyfile expired.key -in expired.csr -startdate 20200101000000Z \
    -enddate 20200201000000Z -extensions purposes -out expired.pem 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Test future" -keyout future.key -out future.csr 2>/dev/null
openssl ca -batch -config ca.cnf -selfsign -keyfile future.key -in future.csr -startdate 20991201000000Z \
    -enddate 21000101000000Z -extensions purposes -out future.pem 2>/dev/null
# A chain the wrong way round: the intermediate CA first, then the signing certificate.
"$source_dir/tests/signing/make_test_certificates.sh" chain
awk '/BEGIN CERTIFICATE/ { n++ } { print > ("chain/part" n ".pem") }' chain/cert.pem
cat chain/part2.pem chain/part1.pem >reversed.pem
# The signing certificate, then its root and its intermediate CA out of order, then a stranger.
cat chain/part1.pem chain/part3.pem chain/part2.pem >unordered.pem
cat good.pem server.pem >stranger.pem
# A CA certificate that a root issued, alone and with the root after it.
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Test subca" -keyout subca.key -out subca.csr 2>/dev/null
openssl x509 -req -in subca.csr -CA ca.pem -CAkey ca.key -set_serial 5 -days 30 -out subca-alone.pem \
    -extfile <(printf 'basicConstraints=critical,CA:TRUE\nextendedKeyUsage=codeSigning,serverAuth\n') 2>/dev/null
cat subca-alone.pem ca.pem >subca-rooted.pem
# The certificate that the usual openssl one-liner makes: self-signed, and CA:TRUE by openssl's default.
openssl req -x509 -newkey rsa:3072 -nodes -keyout oneliner.key -out oneliner.pem -days 365 -subj "/CN=Test oneliner" \
    -addext extendedKeyUsage=codeSigning 2>/dev/null
# .pfx files as Windows exports them, with the password in the environment; one without its key,
# one with a key and no certificate.
export LAUNCHER_PFX_PASSWORD="pfx pass"
openssl pkcs12 -export -in good.pem -inkey good.key -passout env:LAUNCHER_PFX_PASSWORD -out good.pfx
openssl pkcs12 -export -nokeys -in good.pem -passout env:LAUNCHER_PFX_PASSWORD -out no-key.pfx
openssl pkcs12 -export -nocerts -inkey good.key -passout env:LAUNCHER_PFX_PASSWORD -out no-certificate.p12 2>/dev/null
openssl pkcs12 -export -legacy -in good.pem -inkey good.key -passout env:LAUNCHER_PFX_PASSWORD -out legacy.pfx
# ... and as other tools make them: no localKeyID, the signing certificate last; a stranger in it.
openssl pkcs12 -export -nocerts -inkey chain/key.pem -certfile <(cat chain/part2.pem chain/part3.pem chain/part1.pem) \
    -passout env:LAUNCHER_PFX_PASSWORD -out no-key-id.pfx 2>/dev/null
openssl pkcs12 -export -in stranger.pem -inkey good.key -passout env:LAUNCHER_PFX_PASSWORD -out stranger.pfx

# expect KIND CERT KEY RESULT MESSAGE: configures with that kind of signing (rdp or code), an empty
# CERT or KEY leaving its setting empty; RESULT is refused, accepted, clean (accepted without a
# warning) or warned, and MESSAGE must be in the output.
expect() {
    local kind=$1 cert=$2 key=$3 result=$4 message=$5 options output code=0
    if [ "$kind" = rdp ]; then
        options=(-DLAUNCHER_RDP_SIGNING_CERT="${cert:+$PWD/$cert}" -DLAUNCHER_RDP_SIGNING_KEY="${key:+$PWD/$key}"
            -DLAUNCHER_CODE_SIGNING_CERT= -DLAUNCHER_CODE_SIGNING_KEY=)
    else
        options=(-DLAUNCHER_CODE_SIGNING_CERT="${cert:+$PWD/$cert}" -DLAUNCHER_CODE_SIGNING_KEY="${key:+$PWD/$key}"
            -DLAUNCHER_RDP_SIGNING_CERT= -DLAUNCHER_RDP_SIGNING_KEY=)
    fi
    output=$(cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
        "${options[@]}" 2>&1) || code=$?
    output=$(tr -s ' \n' ' ' <<<"$output")
    local what="$kind signing with ${cert:-no certificate} and ${key:-no key}"
    if [ "$result" = clean ] && grep -q "CMake Warning" <<<"$output"; then
        echo "FAIL: $what gave a warning: $output"
        failed=1
    elif [ "$result" = refused ] && [ $code = 0 ]; then
        echo "FAIL: $what was accepted"
        failed=1
    elif [ "$result" != refused ] && [ $code != 0 ]; then
        echo "FAIL: $what was refused: $output"
        failed=1
    elif [ "$result" = warned ] && ! grep -q "CMake Warning" <<<"$output"; then
        echo "FAIL: $what gave no warning"
        failed=1
    elif ! grep -qF -- "$message" <<<"$output"; then
        echo "FAIL: $what: no \"$message\" in: $output"
        failed=1
    else
        echo "$result as it should be: $what"
    fi
}

expect rdp good.pem good.key accepted "Signing connection files: on, CN=Test good, SHA-1 thumbprint"
expect code good.pem good.key accepted "Signing launcher.exe: on, CN=Test good, SHA-1 thumbprint"
expect rdp server.pem server.key accepted "Signing connection files: on, CN=Test server"
expect code server.pem server.key refused "CN=Test server is not for Code Signing (its purposes: TLS Web Server Authentication)"
expect rdp client.pem client.key refused "is not for TLS Web Server Authentication or Code Signing (its purposes: TLS Web Client Authentication)"
expect code client.pem client.key refused "CN=Test client is not for Code Signing"
expect code none.pem none.key refused "CN=Test none is not for Code Signing (its purposes: none)"
expect rdp ec.pem ec.key refused "the key of CN=Test ec is not RSA"
expect code ec.pem ec.key refused "the key of CN=Test ec is not RSA"
expect rdp expired.pem expired.key refused "CN=Test expired expired on Feb 1 00:00:00 2020 GMT"
expect code expired.pem expired.key refused "CN=Test expired expired on Feb 1 00:00:00 2020 GMT"
expect rdp good.pem other.key refused "other.key is not the key of CN=Test good"
expect code good.pem other.key refused "other.key is not the key of CN=Test good"
expect code good.pem encrypted.key refused "encrypted.key is not an unencrypted PEM private key"
expect code good.pem encrypted.key refused "write it unencrypted, somewhere only the build can read, with openssl pkey -in $PWD/encrypted.key -out"
expect code good.pem missing.key refused "missing.key does not exist"
expect code good.pem "" refused "Signing launcher.exe needs both LAUNCHER_CODE_SIGNING_CERT and LAUNCHER_CODE_SIGNING_KEY"
expect rdp "" good.key refused "Signing connection files needs both LAUNCHER_RDP_SIGNING_CERT and LAUNCHER_RDP_SIGNING_KEY"
expect rdp expiring.pem expiring.key warned "CN=Test expiring expires in less than 30 days"
expect code expiring.pem expiring.key warned "CN=Test expiring expires in less than 30 days"
expect rdp future.pem future.key refused "CN=Test future is not valid until Dec 1 00:00:00 2099 GMT"
expect code future.pem future.key refused "CN=Test future is not valid until Dec 1 00:00:00 2099 GMT"
expect code ca.pem ca.key accepted "note: CN=Test ca is self-signed and a CA's (CA:TRUE)"
expect rdp oneliner.pem oneliner.key clean "note: CN=Test oneliner is self-signed and a CA's (CA:TRUE)"
expect code oneliner.pem oneliner.key clean "note: CN=Test oneliner is self-signed and a CA's (CA:TRUE)"
expect code subca-alone.pem subca.key refused "CN=Test subca is a CA certificate (CA:TRUE), which cannot sign files"
expect rdp subca-rooted.pem subca.key refused "it starts with CN=Test subca, a CA certificate (CA:TRUE), which cannot sign files"
expect code unordered.pem chain/key.pem accepted "Signing launcher.exe: on, CN=Launcher test publisher"
expect code stranger.pem good.key warned "holds certificates outside the chain of CN=Test good, which the signatures leave out: CN=Test server"
expect rdp no-key-id.pfx "" accepted "Signing connection files: on, CN=Launcher test publisher"
expect code stranger.pfx "" warned "holds certificates outside the chain of CN=Test good, which the signatures leave out: CN=Test server"
expect rdp encipher.pem encipher.key refused "CN=Test encipher may not sign (its key usage: Key Encipherment)"
expect code signer.pem signer.key accepted "Signing launcher.exe: on, CN=Test signer"
expect code reversed.pem chain/key.pem refused "the signing certificate must come first in $PWD/reversed.pem, before its chain; it starts with CN=Launcher test intermediate, a CA certificate"
expect code strong.pem strong.key clean "Signing launcher.exe: on, CN=Test strong"
expect code good.pem good.key warned "the RSA key of CN=Test good has 2048 bits; public CAs issue code-signing certificates with 3072 bits or more"
expect rdp sha1.pem sha1.key warned "CN=Test sha1 is signed with SHA-1"
expect code good.pfx "" accepted "Signing launcher.exe: on, CN=Test good, SHA-1 thumbprint"
expect code good.pfx good.key refused "good.pfx holds its own key; leave LAUNCHER_CODE_SIGNING_KEY empty"
expect rdp no-key.pfx "" refused "no-key.pfx holds no private key"
expect code no-certificate.p12 "" refused "no-certificate.p12 holds no certificate for its key"
expect code legacy.pfx "" refused "legacy.pfx is encrypted with an old cipher (RC2) that openssl 3 reads only with its legacy provider"
LAUNCHER_PFX_PASSWORD=wrong expect rdp good.pfx "" refused "the password in LAUNCHER_PFX_PASSWORD does not open $PWD/good.pfx: Mac verify error: invalid password?"

# A PKCS#11 URI that holds the PIN, for either kind: refused without repeating it, and the PIN is
# nowhere in the build folder, the cache included.
pin=Pin-7d41c09e
if output=$(cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
    -DLAUNCHER_CODE_SIGNING_CERT="$PWD/good.pem" -DLAUNCHER_CODE_SIGNING_KEY="pkcs11:token=T;object=k;pin-value=$pin" \
    -DLAUNCHER_RDP_SIGNING_CERT="$PWD/good.pem" -DLAUNCHER_RDP_SIGNING_KEY="pkcs11:token=T;object=k?pin-source=/$pin" 2>&1); then
    echo "FAIL: a PIN in the PKCS#11 URIs was accepted"
    failed=1
elif ! tr -s ' \n' ' ' <<<"$output" | grep -F "holds the PIN (pin-value or pin-source)" >/dev/null ||
    ! grep -qF LAUNCHER_PKCS11_PIN <<<"$output"; then
    echo "FAIL: a PIN in the PKCS#11 URIs was refused with: $output"
    failed=1
elif grep -qF "$pin" <<<"$output" || grep -rlF "$pin" "$work/build"; then
    echo "FAIL: the PIN in the PKCS#11 URIs is repeated in the output or kept in the build folder"
    failed=1
else
    echo "refused as it should be: a PIN in the PKCS#11 URIs, which stands nowhere in the build folder"
fi

rm -rf "$work"
exit $failed
