#!/bin/bash
# Configuring a Windows build refuses what it cannot sign with, saying what is wrong, one scenario a
# run:
#   certificates  each kind of certificate that clients would not trust, and each file it cannot
#                 sign with, is refused; a certificate that expires within 30 days, a code-signing
#                 key shorter than public CAs issue and a SHA-1 signature are warned of; certificates
#                 as they come are accepted
#   pins          a PKCS#11 URI that holds the PIN, in any of the forms the URI may take, is refused,
#                 and the PIN is then in no file of the build folder, no output and no command line
#   check_certificate_refusals.sh SCENARIO SOURCE_DIR WORK_DIR
source "$(dirname "$0")/signing_test_lib.sh"

scenario=$1 source_dir=$2 work=$3/$1
rm -rf "$work"
mkdir -p "$work/certs"
cd "$work/certs"

# make_certificate NAME KEY_OPTIONS PURPOSES [OPTION...]: a self-signed certificate NAME.pem with
# key NAME.key, not a CA's unless an OPTION says so.
make_certificate() {
    local name=$1 key_options=$2 purposes=$3
    shift 3
    openssl req -x509 $key_options -nodes -days "${days:-365}" -subj "/CN=Test $name" \
        -addext "extendedKeyUsage=$purposes" -addext "basicConstraints=${ca:-CA:FALSE}" "$@" \
        -keyout "$name.key" -out "$name.pem" 2>/dev/null
}
# The certificates of the certificates scenario, in the current folder.
make_certificates() {
    make_certificate good "-newkey rsa:2048" codeSigning,serverAuth
    make_certificate strong "-newkey rsa:3072" codeSigning,serverAuth
    make_certificate sha1 "-newkey rsa:3072" codeSigning,serverAuth -sha1
    make_certificate encipher "-newkey rsa:2048" codeSigning,serverAuth -addext "keyUsage=keyEncipherment"
    make_certificate signer "-newkey rsa:2048" codeSigning,serverAuth -addext "keyUsage=critical,digitalSignature"
    ca=CA:TRUE make_certificate signer-ca "-newkey rsa:2048" codeSigning,serverAuth -addext "keyUsage=digitalSignature"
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
}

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
    output=$(one_line <<<"$output")
    local what="$kind signing with ${cert:-no certificate} and ${key:-no key}"
    if [ "$result" = clean ] && grep -q "CMake Warning" <<<"$output"; then
        fail "$what gave a warning: $output"
    elif [ "$result" = refused ] && [ $code = 0 ]; then
        fail "$what was accepted"
    elif [ "$result" != refused ] && [ $code != 0 ]; then
        fail "$what was refused: $output"
    elif [ "$result" = warned ] && ! grep -q "CMake Warning" <<<"$output"; then
        fail "$what gave no warning"
    elif ! grep -qF -- "$message" <<<"$output"; then
        fail "$what: no \"$message\" in: $output"
    else
        echo "$result as it should be: $what"
    fi
}


certificates() {
    expect rdp good.pem good.key accepted "Signing connection files: on, CN=Test good, SHA-1 thumbprint"
    expect code good.pem good.key accepted "Signing launcher.exe: on, CN=Test good, SHA-1 thumbprint"
    expect rdp server.pem server.key accepted "Signing connection files: on, CN=Test server"
    expect code server.pem server.key refused "CN=Test server is not for Code Signing (its purposes: TLS Web Server Authentication)"
    expect rdp client.pem client.key refused "is not for TLS Web Server Authentication or Code Signing (its purposes: TLS Web Client Authentication)"
    expect code client.pem client.key refused "CN=Test client is not for Code Signing"
    expect code none.pem none.key warned "note: CN=Test none lists no Extended Key Usage, so it serves every purpose"
    expect rdp none.pem none.key clean "note: CN=Test none lists no Extended Key Usage, so it serves every purpose"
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
    expect rdp subca-rooted.pem subca.key refused "CN=Test subca is a CA certificate (CA:TRUE), which cannot sign files; use the signing certificate it issued"
    expect code unordered.pem chain/key.pem accepted "Signing launcher.exe: on, CN=Launcher test publisher"
    expect code stranger.pem good.key warned "holds certificates outside the chain of CN=Test good, which the signatures leave out: CN=Test server"
    expect rdp no-key-id.pfx "" accepted "Signing connection files: on, CN=Launcher test publisher"
    expect code stranger.pfx "" warned "holds certificates outside the chain of CN=Test good, which the signatures leave out: CN=Test server"
    expect rdp encipher.pem encipher.key refused "CN=Test encipher may not sign (its key usage: Key Encipherment)"
    expect code signer.pem signer.key accepted "Signing launcher.exe: on, CN=Test signer"
    expect rdp signer-ca.pem signer-ca.key clean "note: CN=Test signer-ca is self-signed and a CA's (CA:TRUE)"
    expect code reversed.pem chain/key.pem refused "the signing certificate must come first in $PWD/reversed.pem, before its chain; it starts with CN=Launcher test intermediate, a CA certificate"
    expect code strong.pem strong.key clean "Signing launcher.exe: on, CN=Test strong"
    expect code good.pem good.key warned "the RSA key of CN=Test good has 2048 bits; public CAs issue code-signing certificates with 3072 bits or more"
    expect rdp sha1.pem sha1.key warned "CN=Test sha1 is signed with SHA-1"
    expect code good.pfx "" accepted "Signing launcher.exe: on, CN=Test good, SHA-1 thumbprint"
    expect code good.pfx good.key refused "good.pfx holds its own key; leave LAUNCHER_CODE_SIGNING_KEY empty"
    expect rdp no-key.pfx "" refused "no-key.pfx holds no private key"
    expect code no-certificate.p12 "" refused "no-certificate.p12 holds no certificate for its key"
    expect code legacy.pfx "" accepted "Signing launcher.exe: on, CN=Test good, SHA-1 thumbprint"
    LAUNCHER_PFX_PASSWORD=wrong expect rdp good.pfx "" refused "the password in LAUNCHER_PFX_PASSWORD does not open $PWD/good.pfx: Mac verify error: invalid password?"
}

# expect_pin_refused URI: configuring with URI, which holds the PIN, as the key of both kinds
# refuses it without repeating it; the PIN is then nowhere in the build folder, the cache included,
# and on no command line but the one that gave it, sampled all along.
pin=Pin-7d41c09e
expect_pin_refused() {
    local uri=$1 sampler code=0 output
    (while :; do ps -eo args= >>"$work/command-lines"; done) &
    sampler=$!
    output=$(configure_signing "$source_dir" "$work/build" /dev/stdout "$PWD/good.pem" "$uri" 2>&1) || code=$?
    kill "$sampler"
    wait "$sampler" 2>/dev/null || true
    if [ $code = 0 ]; then
        fail "$uri was accepted"
    elif ! one_line <<<"$output" | grep -F "The PKCS#11 URI in LAUNCHER_RDP_SIGNING_KEY and LAUNCHER_CODE_SIGNING_KEY holds the PIN (pin-value or pin-source)" >/dev/null ||
        ! grep -qF LAUNCHER_PKCS11_PIN <<<"$output"; then
        fail "$uri was refused with: $output"
    elif grep -qF "$pin" <<<"$output"; then
        fail "the output repeats the PIN in $uri"
    elif grep -rlF "$pin" "$work/build"; then
        fail "the PIN in $uri is kept in the build folder"
    elif grep -F "$pin" "$work/command-lines" | grep -vF -- "-DLAUNCHER_CODE_SIGNING_KEY=$uri"; then
        fail "the PIN in $uri is on a command line"
    else
        echo "refused as it should be: $uri, whose PIN stands nowhere in the build folder"
    fi
    rm -f "$work/command-lines"
}

case $scenario in
certificates)
    make_certificates
    certificates
    ;;
pins)
    make_certificate good "-newkey rsa:2048" codeSigning,serverAuth
    expect_pin_refused "pkcs11:token=T;object=k;pin-value=$pin"
    expect_pin_refused "pkcs11:token=T;object=k?pin-source=/$pin"
    expect_pin_refused "pkcs11:pin-value=$pin;token=T;object=k"
    expect_pin_refused "pkcs11:pin-source=file:/$pin;token=T;object=k"
    expect_pin_refused "pkcs11:token=T;object=k?pin-value=$pin"
    expect_pin_refused "pkcs11:token=T;object=k?module-name=softhsm2&pin-value=$pin"
    expect_pin_refused "pkcs11:token=T;object=k;pin%2Dvalue=$pin"
    expect_pin_refused "pkcs11:token=T;object=k?%70in-source=file:/$pin"
    expect_pin_refused "PKCS11:token=T;object=k;PIN-VALUE=$pin"
    ;;
*)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac

rm -rf "$work"
finish "$scenario"
