#!/bin/bash
# A signed build follows every change of its settings in the same folder, as an administrator
# makes them: with server A changed and rebuilt, every file it writes is signed for the new server;
# with signing switched off, it is the plain build again, byte for byte; signed again, it has the
# same bytes as at first.
#   check_build_follows_settings.sh SOURCE_DIR WORK_DIR CERT.pem KEY.pem ROOT.pem PLAIN_EXE
source "$(dirname "$0")/signing_test_lib.sh"

source_dir=$1 work=$2 cert=$3 key=$4 root=$5 plain=$6
build=$work/build
exe=$build/launcher.exe
verify=$source_dir/cmake/verify_signed_rdp.sh
rm -rf "$work"
mkdir -p "$work"

# configure_and_build OPTION...: the same folder every time.
configure_and_build() {
    cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" "$@" \
        >"$work/configure.log" 2>&1 || or_show "$work/configure.log"
    cmake --build "$build" --target launcher >"$work/build.log" 2>&1 || or_show "$work/build.log"
}

# Whether launcher.exe holds text in UTF-16LE, as the signed files are.
holds_utf16() {
    python3 -c 'import sys; sys.exit(sys.argv[1].encode("utf-16-le") not in open(sys.argv[2], "rb").read())' \
        "$1" "$exe"
}

signing=(-DLAUNCHER_RDP_SIGNING_CERT="$cert" -DLAUNCHER_RDP_SIGNING_KEY="$key"
    -DLAUNCHER_CODE_SIGNING_CERT="$cert" -DLAUNCHER_CODE_SIGNING_KEY="$key")
configure_and_build "${signing[@]}"
osslsigncode verify -CAfile "$root" -in "$exe" >/dev/null 2>&1 || fail "the signed build does not verify"
cp "$exe" "$work/first.exe"

configure_and_build -DLAUNCHER_HOST_A=rdp1.example.test
for file in "$build"/signed-files/*.rdp; do
    "$verify" "$file" "$root" >/dev/null || fail "$(basename "$file") does not verify after the change"
done
for product in VALMO_8 VALMO_8_Online VALMO_8_CP_Online VALMO_TEF_UA; do
    # grep reads it all: leaving at the first match could kill iconv, which pipefail counts as a failure.
    tail -c +3 "$build/signed-files/$product.rdp" | iconv -f UTF-16LE -t UTF-8 |
        grep -x $'full address:s:rdp1.example.test\r' >/dev/null ||
        fail "$product.rdp is not signed for rdp1.example.test"
done
holds_utf16 "full address:s:rdp1.example.test" || fail "launcher.exe holds no file signed for rdp1.example.test"
! holds_utf16 "host-a.invalid" || fail "launcher.exe still holds a file signed for host-a.invalid"
osslsigncode verify -CAfile "$root" -in "$exe" >/dev/null 2>&1 || fail "the rebuilt launcher.exe does not verify"

configure_and_build -DLAUNCHER_HOST_A=host-a.invalid -DLAUNCHER_RDP_SIGNING_CERT= -DLAUNCHER_RDP_SIGNING_KEY= \
    -DLAUNCHER_CODE_SIGNING_CERT= -DLAUNCHER_CODE_SIGNING_KEY=
grep -q -- "-- Signing connection files: off" "$work/configure.log" || fail "configuring does not say signing is off"
grep -q -- "-- Signing launcher.exe: off" "$work/configure.log" || fail "configuring does not say signing is off"
cmp -s "$exe" "$plain" || fail "with signing switched off, launcher.exe differs from the plain build"

configure_and_build "${signing[@]}"
cmp -s "$exe" "$work/first.exe" || fail "signed again, launcher.exe differs from the first signed build"

rm -rf "$work"
finish "the signed build followed each change: new server signed, plain, and signed again alike"
