#!/bin/bash
# Signing with keys as CAs issue them, in one build folder reconfigured as an administrator would:
# a key on a PKCS#11 token (a SoftHSM 2 token of the test's own), a .pfx file, and a PEM file that
# holds the certificate and its key, each signing the connection files, launcher.exe and ticket.exe,
# all of which must verify. A wrong PIN fails the build and leaves no launcher.exe or ticket.exe; so
# does a certificate replaced by an expired one, while a renewed one is signed with and its
# thumbprint printed. No PIN, password or key ever lands in the build folder, and the signing steps leave
# nothing in the temporary folder, whether they succeed, fail or are interrupted. Configuring says
# which check failed for a token it cannot use.
#   check_signing_keys.sh SOURCE_DIR WORK_DIR CERT.pem KEY.pem ROOT.pem
set -euo pipefail

source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/tmp" "$work/token" "$work/certs"
# Copies, as the test touches the certificate file.
certs=$work/certs
cp "$3" "$certs/cert.pem"
cp "$4" "$certs/key.pem"
cp "$5" "$certs/root.pem"
build=$work/build
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# The signing steps' private files go here, so that the test sees whether they stay.
export TMPDIR=$work/tmp
module=/usr/lib/softhsm/libsofthsm2.so
export SOFTHSM2_CONF=$work/softhsm2.conf
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/token" >"$SOFTHSM2_CONF"
pin=Pin-5a0c3e71
softhsm2-util --init-token --free --label LauncherTest --pin "$pin" --so-pin So-5a0c3e71 >/dev/null
pkcs11() {
    pkcs11-tool --module "$module" --token-label LauncherTest --login --pin "$pin" "$@" >/dev/null 2>&1
}
pkcs11 --write-object "$certs/key.pem" --type privkey --id 01 --label launcher-key
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/other.key" 2>/dev/null
pkcs11 --write-object "$work/other.key" --type privkey --id 02 --label other-key
uri='pkcs11:token=LauncherTest;object=launcher-key'

# configure CERT=... KEY=... [-DSETTING=VALUE...]: both signatures with that certificate and key, in
# the same folder every time.
configure() {
    local settings=() setting
    for setting in "$@"; do
        case $setting in
        -D*) settings+=("$setting") ;;
        *) settings+=(-DLAUNCHER_RDP_SIGNING_"$setting" -DLAUNCHER_CODE_SIGNING_"$setting") ;;
        esac
    done
    cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
        -DLAUNCHER_PKCS11_MODULE="$module" "${settings[@]}" >"$work/configure.log" 2>&1
}
build() {
    cmake --build "$build" --target launcher ticket >"$work/build.log" 2>&1
}
# The temporary folder and the signing steps' private folders must be empty again after every step.
expect_no_leftovers() {
    local folder
    for folder in "$TMPDIR" "$build/signing-work"; do
        if [ -n "$(ls -A "$folder" 2>/dev/null)" ]; then
            fail "$1 left $(ls -A "$folder") in $folder"
            rm -rf "${folder:?}"/*
        fi
    done
}
# Every signature of the build verifies against the test root.
expect_signed() {
    local file
    "$source_dir/tests/signing/check_signed_files.sh" "$build/signed-files" "$certs/root.pem" >"$work/files.log" ||
        { cat "$work/files.log"; fail "$1: the signed connection files do not all verify"; }
    for file in launcher.exe ticket.exe; do
        osslsigncode verify -CAfile "$certs/root.pem" -in "$build/$file" >/dev/null 2>&1 ||
            fail "$1: $file does not verify"
    done
    expect_no_leftovers "$1"
    [ $failed = 1 ] || echo "signed and verified: $1"
}
# expect_build_to_fail WHAT MESSAGE: the build fails saying MESSAGE, and both executables are gone.
expect_build_to_fail() {
    if build; then
        fail "the build succeeded with $1"
    elif ! tr -s ' \n' ' ' <"$work/build.log" | grep -F -- "$2" >/dev/null; then
        cat "$work/build.log"
        fail "the build with $1 does not say \"$2\""
    elif [ -e "$build/launcher.exe" ] || [ -e "$build/ticket.exe" ]; then
        fail "the build with $1 left $(cd "$build" && ls launcher.exe ticket.exe 2>/dev/null)"
    else
        echo "failed as it should: the build with $1"
    fi
    expect_no_leftovers "the build with $1"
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

# A token that configuring cannot use, for each reason it tells.
export LAUNCHER_PKCS11_PIN=$pin LAUNCHER_PFX_PASSWORD=Pfx-5a0c3e71
expect_refused() {
    local message=$1
    shift
    if configure CERT="$certs/cert.pem" "$@"; then
        fail "configuring accepted $*"
    elif ! tr -s ' \n' ' ' <"$work/configure.log" | grep -F -- "$message" >/dev/null; then
        cat "$work/configure.log"
        fail "configuring with $* does not say \"$message\""
    else
        echo "refused as it should be: $message"
    fi
}
expect_refused "the token holds no private key that pkcs11:token=LauncherTest;object=nothing names" \
    KEY='pkcs11:token=LauncherTest;object=nothing'
expect_refused "no token of $module matches pkcs11:token=Elsewhere;object=launcher-key" \
    KEY='pkcs11:token=Elsewhere;object=launcher-key'
expect_refused "pkcs11:token=LauncherTest;object=other-key is not the key of CN=Launcher test publisher" \
    KEY='pkcs11:token=LauncherTest;object=other-key'
LAUNCHER_PKCS11_PIN=0000 expect_refused "the token refused the PIN in LAUNCHER_PKCS11_PIN" KEY="$uri"
(
    unset LAUNCHER_PKCS11_PIN
    expect_refused "set LAUNCHER_PKCS11_PIN in the environment" KEY="$uri"
    exit $failed
) || failed=1
expect_refused "the PKCS#11 module $certs/cert.pem does not load" KEY="$uri" -DLAUNCHER_PKCS11_MODULE="$certs/cert.pem"
expect_refused "is a PKCS#11 URI; set LAUNCHER_PKCS11_MODULE" KEY="$uri" -DLAUNCHER_PKCS11_MODULE=

# The token: both signatures through the URI.
configure CERT="$certs/cert.pem" KEY="$uri" || { cat "$work/configure.log"; exit 1; }
build || { cat "$work/build.log"; exit 1; }
expect_signed "a key on a token"
expect_no_secrets "the PIN or the key is in the build folder after signing with a token"
# The certificate file replaced by one with other bytes: signing again, with a wrong PIN.
echo >>"$certs/cert.pem"
LAUNCHER_PKCS11_PIN=0000 expect_build_to_fail "a wrong PIN" "the token refused the PIN in LAUNCHER_PKCS11_PIN"

# A .pfx as Windows exports it, its password in the environment.
openssl pkcs12 -export -in "$certs/cert.pem" -inkey "$certs/key.pem" -passout env:LAUNCHER_PFX_PASSWORD \
    -out "$work/signing.pfx"
configure CERT="$work/signing.pfx" KEY= || { cat "$work/configure.log"; exit 1; }
build || { cat "$work/build.log"; exit 1; }
expect_signed "a .pfx"
expect_no_secrets "the password or the key is in the build folder after signing with a .pfx"

# One PEM file with the certificate, its chain and the key, as openssl pkcs12 -nodes writes it;
# then a signing step that fails after the certificates were taken out of it (the time-stamp
# server does not answer).
cat "$certs/cert.pem" "$certs/key.pem" >"$work/combined.pem"
configure CERT="$work/combined.pem" KEY="$work/combined.pem" || { cat "$work/configure.log"; exit 1; }
build || { cat "$work/build.log"; exit 1; }
expect_signed "a PEM file with the certificate and its key"
expect_no_secrets "the key is in the build folder after signing with a combined file"
configure CERT="$work/combined.pem" KEY="$work/combined.pem" -DLAUNCHER_TIMESTAMP_URL=http://127.0.0.1:9 ||
    { cat "$work/configure.log"; exit 1; }
expect_build_to_fail "a time-stamp server that does not answer" "osslsigncode could not sign $build/launcher.exe"
expect_no_secrets "the key is in the build folder after a failed signing step"

# Certificates put in place over the one the folder was configured with, as renewals arrive:
# renewed (same key, another thumbprint) and expired, copied with their dates (cp -p) and moved
# (mv), as PEM files and as .pfx files. Every file is dated long before the build, so that only
# its contents can tell; every signing step checks it again and prints its thumbprint.
ca=$work/ca
mkdir -p "$ca"
printf '%s\n' '[ca]' 'default_ca = ca' '[ca]' "database = $ca/index.txt" "new_certs_dir = $ca" "serial = $ca/serial" \
    'default_md = sha256' 'unique_subject = no' 'policy = any' '[any]' 'commonName = supplied' '[signing]' \
    'keyUsage = critical,digitalSignature' 'extendedKeyUsage = codeSigning,serverAuth' >"$ca/ca.cnf"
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
thumbprint() {
    openssl x509 -in "$1" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :
}
# put_in_place HOW ISSUED FILE: ISSUED (first, renewed...) copied to FILE with cp -p, or moved there
# with mv, both of which keep its date.
put_in_place() {
    if [ "$1" = "cp -p" ]; then
        cp -p "$ca/$2.${3##*.}" "$3"
    else
        cp -p "$ca/$2.${3##*.}" "$work/moving"
        mv "$work/moving" "$3"
    fi
}
# expect_renewal HOW ISSUED FILE: signed with ISSUED, put in place by HOW.
expect_renewal() {
    put_in_place "$@"
    build || { cat "$work/build.log"; exit 1; }
    for step in "Signing connection files" "Signing launcher.exe" "Signing ticket.exe"; do
        grep -qF "$step: CN=Launcher test publisher, SHA-1 thumbprint $(thumbprint "$ca/$2.pem")" "$work/build.log" ||
            fail "the build does not print the thumbprint of the $2 certificate, put in place by $1, for $step"
    done
    certs=$ca expect_signed "the $2 certificate put in place by $1 as $(basename "$3")"
}
# expect_expiry HOW FILE: the expired certificate, put in place by HOW, fails the build.
expect_expiry() {
    put_in_place "$1" expired "$2"
    expect_build_to_fail "an expired certificate put in place by $1 as $(basename "$2")" \
        "CN=Launcher test publisher expired on Feb 1 00:00:00 2020 GMT"
}
for file in "$work/current.pem" "$work/current.pfx"; do
    put_in_place "cp -p" first "$file"
    if [ "${file##*.}" = pem ]; then
        configure CERT="$file" KEY="$certs/key.pem" -DLAUNCHER_TIMESTAMP_URL= || { cat "$work/configure.log"; exit 1; }
    else
        configure CERT="$file" KEY= -DLAUNCHER_TIMESTAMP_URL= || { cat "$work/configure.log"; exit 1; }
    fi
    build || { cat "$work/build.log"; exit 1; }
    expect_renewal "cp -p" renewed "$file"
    expect_expiry "cp -p" "$file"
    expect_renewal mv renewed-again "$file"
    expect_expiry mv "$file"
done

# Interrupted while signing: the private folder goes, and so does the previous build's executable.
printf '#!/bin/sh\ntouch "%s/signing"\nexec sleep 60\n' "$work" >"$work/slow-signer"
chmod +x "$work/slow-signer"
echo "signed by an earlier build" >"$work/interrupted.exe"
echo "time 0" >"$work/inputs"
private=$build/signing-work/interrupted.exe
setsid "$source_dir/cmake/sign_executable.sh" --cmake cmake --what "Signing interrupted.exe" \
    --cert "$work/combined.pem" --key "$work/combined.pem" --module "" --unsigned "$build/launcher_unsigned.exe" \
    --out "$work/interrupted.exe" --work "$private" --inputs "$work/inputs" --timestamp-url "" \
    --osslsigncode "$work/slow-signer" >/dev/null 2>&1 &
signer=$!
for _ in $(seq 300); do
    [ -e "$work/signing" ] && break
    sleep 0.1
done
[ -e "$work/signing" ] || fail "the interrupted signing step never started to sign"
# Meanwhile, its private folder holds the certificates of the combined file alone, readable by no one else.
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
expect_no_leftovers "an interrupted signing step"

rm -rf "$work"
[ $failed = 0 ] && echo "tokens, .pfx files and combined files sign; failures and interrupts leave nothing behind"
exit $failed
