#!/bin/bash
# Signing with keys as CAs issue them, in one build folder reconfigured as an administrator would,
# one scenario a run:
#   token-refusals  configuring says which check failed for a token it cannot use
#   token           a key on a PKCS#11 token (a SoftHSM 2 token of the test's own) signs; a wrong PIN
#                   then fails the build
#   pfx             a .pfx file signs
#   combined-pem    a PEM file that holds the certificate and its key signs; a time-stamp server that
#                   does not answer then fails the build
#   renewal-pem, renewal-pfx
#                   a renewed certificate put over the configured one (cp -p, mv) is signed with and
#                   its thumbprint printed; an expired one fails the build
#   interrupted-step
#                   a signing step interrupted while signing leaves nothing, and keeps the key out of
#                   its private folder meanwhile
# Whatever signs, the connection files, launcher.exe and ticket.exe must all verify; a failed build
# leaves neither executable; no PIN, password or key ever lands in the build folder, and the signing
# steps leave nothing in the temporary folder, whether they succeed, fail or are interrupted.
#   check_signing_keys.sh SCENARIO SOURCE_DIR WORK_DIR CERT.pem KEY.pem ROOT.pem
source "$(dirname "$0")/signing_test_lib.sh"

scenario=$1 source_dir=$2 work=$3/$1
# The folder that every scenario reconfigures.
build=$3/build
rm -rf "$work"
mkdir -p "$work/tmp" "$work/token" "$work/certs"
# Copies, as the scenarios touch the certificate file.
certs=$work/certs
cp "$4" "$certs/cert.pem"
cp "$5" "$certs/key.pem"
cp "$6" "$certs/root.pem"

# The signing steps' private files go here, so that the test sees whether they stay.
export TMPDIR=$work/tmp
module=/usr/lib/softhsm/libsofthsm2.so
pin=Pin-5a0c3e71
export LAUNCHER_PKCS11_PIN=$pin LAUNCHER_PFX_PASSWORD=Pfx-5a0c3e71

# configure CERT KEY [OPTION...]: both signatures with that certificate and key, the token's module
# unless an OPTION names another.
configure() {
    local cert=$1 key=$2
    shift 2
    configure_signing "$source_dir" "$build" "$work/configure.log" "$cert" "$key" -DLAUNCHER_PKCS11_MODULE="$module" "$@"
}
build() {
    build_signed "$build" "$work/build.log"
}
signed() {
    expect_signed "$1" "$build" "${2:-$certs/root.pem}"
    expect_no_leftovers "$1" "$build" "$TMPDIR"
}
build_fails() {
    expect_build_to_fail "$1" "$2" "$build" "$work/build.log"
    expect_no_leftovers "the build with $1" "$build" "$TMPDIR"
}
# Neither the key nor any secret may be in any file under the build folder, nor in what
# configuring and building printed.
expect_no_secrets() {
    cp "$work/configure.log" "$work/build.log" "$build/CMakeFiles"
    python3 - "$build" "$certs/key.pem" "$pin" "$LAUNCHER_PFX_PASSWORD" <<'EOF' || fail "$1"
import base64, os, sys
build, key_file, *secrets = sys.argv[1:]
key_pem = open(key_file).read()
body = "".join(key_pem.split("\n")[1:-2])
der = base64.b64decode(body)
needles = [b"PRIVATE KEY", der[-64:], body[200:264].encode()] + [s.encode() for s in secrets]
for folder, _, files in os.walk(build):
    for name in files:
        data = open(os.path.join(folder, name), "rb").read()
        for needle in needles:
            if needle in data:
                sys.exit(f"{os.path.join(folder, name)} holds {needle[:20]!r}")
EOF
}

# A SoftHSM 2 token of the scenario's own, holding the test key and another.
make_token() {
    export SOFTHSM2_CONF=$work/softhsm2.conf
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/token" >"$SOFTHSM2_CONF"
    softhsm2-util --init-token --free --label LauncherTest --pin "$pin" --so-pin So-5a0c3e71 >/dev/null
    pkcs11 --write-object "$certs/key.pem" --type privkey --id 01 --label launcher-key
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/other.key" 2>/dev/null
    pkcs11 --write-object "$work/other.key" --type privkey --id 02 --label other-key
}
pkcs11() {
    pkcs11-tool --module "$module" --token-label LauncherTest --login --pin "$pin" "$@" >/dev/null 2>&1
}
uri='pkcs11:token=LauncherTest;object=launcher-key'

# expect_refused MESSAGE KEY [OPTION...]: configuring with the test certificate and KEY says MESSAGE.
expect_refused() {
    local message=$1
    shift
    if configure "$certs/cert.pem" "$@"; then
        fail "configuring accepted $*"
    elif ! says "$work/configure.log" "$message"; then
        cat "$work/configure.log"
        fail "configuring with $* does not say \"$message\""
    else
        echo "refused as it should be: $message"
    fi
}

# Certificates put in place over the one the folder was configured with, as renewals arrive:
# renewed (same key, another thumbprint) and expired, copied with their dates (cp -p) and moved
# (mv), as PEM files or as .pfx files. Every file is dated long before the build, so that only its
# contents can tell; every signing step checks it again and prints its thumbprint.
renewal() {
    local file=$work/current.$1 ca=$work/ca
    mkdir -p "$ca"
    printf '%s\n' '[ca]' 'default_ca = ca' '[ca]' "database = $ca/index.txt" "new_certs_dir = $ca" \
        "serial = $ca/serial" 'default_md = sha256' 'unique_subject = no' 'policy = any' '[any]' \
        'commonName = supplied' '[signing]' 'keyUsage = critical,digitalSignature' \
        'extendedKeyUsage = codeSigning,serverAuth' >"$ca/ca.cnf"
    : >"$ca/index.txt"
    echo 10 >"$ca/serial"
    openssl req -x509 -newkey rsa:2048 -nodes -days 7 -subj "/CN=Launcher test renewal CA" -keyout "$ca/root.key" \
        -out "$ca/root.pem" 2>/dev/null
    openssl req -new -key "$certs/key.pem" -subj "/CN=Launcher test publisher" -out "$ca/publisher.csr"
    issue() {
        openssl ca -batch -config "$ca/ca.cnf" -cert "$ca/root.pem" -keyfile "$ca/root.key" -in "$ca/publisher.csr" \
            -extensions signing "$@" 2>/dev/null
    }
    # Each with its root after it, against which the build verifies what it signed.
    issue -days 7 -out "$ca/first.pem"
    issue -days 30 -out "$ca/renewed.pem"
    issue -days 60 -out "$ca/renewed-again.pem"
    issue -startdate 20200101000000Z -enddate 20200201000000Z -out "$ca/expired.pem"
    for issued in first renewed renewed-again expired; do
        cat "$ca/root.pem" >>"$ca/$issued.pem"
        openssl pkcs12 -export -in "$ca/$issued.pem" -inkey "$certs/key.pem" -passout env:LAUNCHER_PFX_PASSWORD \
            -out "$ca/$issued.pfx"
        touch -d 2020-01-01 "$ca/$issued.pem" "$ca/$issued.pfx"
    done
    # put_in_place HOW ISSUED: ISSUED (first, renewed...) copied to the file with cp -p, or moved
    # there with mv, both of which keep its date.
    put_in_place() {
        if [ "$1" = "cp -p" ]; then
            cp -p "$ca/$2.${file##*.}" "$file"
        else
            cp -p "$ca/$2.${file##*.}" "$work/moving"
            mv "$work/moving" "$file"
        fi
    }
    # expect_renewal HOW ISSUED: signed with ISSUED, put in place by HOW.
    expect_renewal() {
        local step
        put_in_place "$@"
        build || or_show "$work/build.log"
        for step in "Signing connection files" "Signing launcher.exe" "Signing ticket.exe"; do
            grep -qF "$step: CN=Launcher test publisher, SHA-1 thumbprint $(thumbprint "$ca/$2.pem")" \
                "$work/build.log" ||
                fail "the build does not print the thumbprint of the $2 certificate, put in place by $1, for $step"
        done
        signed "the $2 certificate put in place by $1 as $(basename "$file")" "$ca/root.pem"
    }
    # expect_expiry HOW: the expired certificate, put in place by HOW, fails the build.
    expect_expiry() {
        put_in_place "$1" expired
        build_fails "an expired certificate put in place by $1 as $(basename "$file")" \
            "CN=Launcher test publisher expired on Feb 1 00:00:00 2020 GMT"
    }
    put_in_place "cp -p" first
    if [ "$1" = pem ]; then
        configure "$file" "$certs/key.pem" || or_show "$work/configure.log"
    else
        configure "$file" "" || or_show "$work/configure.log"
    fi
    build || or_show "$work/build.log"
    expect_renewal "cp -p" renewed
    expect_expiry "cp -p"
    expect_renewal mv renewed-again
    expect_expiry mv
}

# Interrupted while signing: the private folder goes, and so does the previous build's executable.
# The step runs alone, with a stand-in for osslsigncode that signs until it is killed.
interrupted_step() {
    local private=$work/private/interrupted.exe signer file
    printf '#!/bin/sh\ntouch "%s/signing"\nexec sleep 60\n' "$work" >"$work/slow-signer"
    chmod +x "$work/slow-signer"
    echo "signed by an earlier build" >"$work/interrupted.exe"
    echo "linked, never read by the stand-in" >"$work/unsigned.exe"
    echo "time 0" >"$work/inputs"
    cat "$certs/cert.pem" "$certs/key.pem" >"$work/combined.pem"
    setsid "$source_dir/cmake/sign_executable.sh" --cmake cmake --what "Signing interrupted.exe" \
        --cert "$work/combined.pem" --key "$work/combined.pem" --module "" --unsigned "$work/unsigned.exe" \
        --out "$work/interrupted.exe" --work "$private" --inputs "$work/inputs" --timestamp-url "" \
        --osslsigncode "$work/slow-signer" >"$work/step.log" 2>&1 &
    signer=$!
    for _ in $(seq 300); do
        [ -e "$work/signing" ] && break
        sleep 0.1
    done
    [ -e "$work/signing" ] || { cat "$work/step.log"; fail "the interrupted signing step never started to sign"; }
    # Meanwhile, its private folder holds the certificates of the combined file alone, readable by no
    # one else.
    [ "$(stat -c %a "$private")" = 700 ] || fail "the private folder has mode $(stat -c %a "$private"), not 700"
    for file in "$private"/*; do
        [ "$(stat -c %a "$file")" = 600 ] || fail "$(basename "$file") has mode $(stat -c %a "$file"), not 600"
        ! grep -q "PRIVATE KEY" "$file" || fail "$(basename "$file") holds the private key"
    done
    [ -s "$private/signer.pem" ] || fail "the signing step took no certificate out of the combined file"
    [ ! -e "$work/interrupted.exe" ] || fail "the signing step left the previous build's executable while signing"
    kill -TERM -- -"$signer" 2>/dev/null || true
    wait "$signer" 2>/dev/null || true
    [ ! -e "$work/interrupted.exe" ] || fail "an interrupted signing step left an executable"
    [ ! -e "$private" ] || fail "an interrupted signing step left its private folder"
    expect_no_leftovers "an interrupted signing step" "$build" "$TMPDIR"
}

case $scenario in
token-refusals)
    make_token
    expect_refused "the token holds no private key that pkcs11:token=LauncherTest;object=nothing names" \
        'pkcs11:token=LauncherTest;object=nothing'
    expect_refused "no token of $module matches pkcs11:token=Elsewhere;object=launcher-key" \
        'pkcs11:token=Elsewhere;object=launcher-key'
    expect_refused "pkcs11:token=LauncherTest;object=other-key is not the key of CN=Launcher test publisher" \
        'pkcs11:token=LauncherTest;object=other-key'
    LAUNCHER_PKCS11_PIN=0000 expect_refused "the token refused the PIN in LAUNCHER_PKCS11_PIN" "$uri"
    (
        unset LAUNCHER_PKCS11_PIN
        expect_refused "set LAUNCHER_PKCS11_PIN in the environment" "$uri"
        exit $failed
    ) || failed=1
    expect_refused "the PKCS#11 module $certs/cert.pem does not load" "$uri" -DLAUNCHER_PKCS11_MODULE="$certs/cert.pem"
    expect_refused "is a PKCS#11 URI; set LAUNCHER_PKCS11_MODULE" "$uri" -DLAUNCHER_PKCS11_MODULE=
    ;;
token)
    make_token
    configure "$certs/cert.pem" "$uri" || or_show "$work/configure.log"
    build || or_show "$work/build.log"
    signed "a key on a token"
    expect_no_secrets "the PIN or the key is in the build folder after signing with a token"
    # The certificate file replaced by one with other bytes: signing again, with a wrong PIN.
    echo >>"$certs/cert.pem"
    LAUNCHER_PKCS11_PIN=0000 build_fails "a wrong PIN" "the token refused the PIN in LAUNCHER_PKCS11_PIN"
    ;;
pfx)
    # As Windows exports it, its password in the environment.
    openssl pkcs12 -export -in "$certs/cert.pem" -inkey "$certs/key.pem" -passout env:LAUNCHER_PFX_PASSWORD \
        -out "$work/signing.pfx"
    configure "$work/signing.pfx" "" || or_show "$work/configure.log"
    build || or_show "$work/build.log"
    signed "a .pfx"
    expect_no_secrets "the password or the key is in the build folder after signing with a .pfx"
    ;;
combined-pem)
    # The certificate, its chain and the key, as openssl pkcs12 -nodes writes them; then a signing
    # step that fails after the certificates were taken out of it (the time-stamp server does not
    # answer).
    cat "$certs/cert.pem" "$certs/key.pem" >"$work/combined.pem"
    configure "$work/combined.pem" "$work/combined.pem" || or_show "$work/configure.log"
    build || or_show "$work/build.log"
    signed "a PEM file with the certificate and its key"
    expect_no_secrets "the key is in the build folder after signing with a combined file"
    configure "$work/combined.pem" "$work/combined.pem" -DLAUNCHER_TIMESTAMP_URL=http://127.0.0.1:9 ||
        or_show "$work/configure.log"
    build_fails "a time-stamp server that does not answer" "osslsigncode could not sign $build/launcher.exe"
    expect_no_secrets "the key is in the build folder after a failed signing step"
    ;;
renewal-pem) renewal pem ;;
renewal-pfx) renewal pfx ;;
interrupted-step) interrupted_step ;;
*)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac

rm -rf "$work"
finish "$scenario"
