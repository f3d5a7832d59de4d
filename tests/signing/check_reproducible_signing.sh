#!/bin/bash
# The same sources, certificate and key give the same signed bytes, in a folder rebuilt after a
# commit as in a fresh folder at that commit: the signing time is read when the build signs. A
# commit to the sources moves it; one to the README does not; SOURCE_DATE_EPOCH overrides it; a
# shallow clone is warned of. The sources are a copy in a git repository of the test's own, with
# commits at known times.
#   check_reproducible_signing.sh SOURCE_DIR WORK_DIR CERT.pem KEY.pem
source "$(dirname "$0")/signing_test_lib.sh"

source_dir=$1 work=$2 cert=$3 key=$4
rm -rf "$work"
mkdir -p "$work/sources/tests"
cd "$source_dir"
cp -r CMakeLists.txt README.md cmake common launcher rdpfile shell resources tools "$work/sources"
cp -r tests/tools "$work/sources/tests"
cd "$work/sources"
unset SOURCE_DATE_EPOCH

# commit UNIX_TIME MESSAGE: commits everything at that time.
commit() {
    git add -A
    GIT_AUTHOR_DATE="@$1 +0000" GIT_COMMITTER_DATE="@$1 +0000" git -c user.name=Test -c user.email=test@example.test \
        commit -q --allow-empty -m "$2"
}
# build DIR: configures DIR once and builds the signed launcher.exe in it.
build() {
    if [ ! -e "$1/CMakeCache.txt" ]; then
        cmake -S "$work/sources" -B "$1" -DCMAKE_TOOLCHAIN_FILE="$work/sources/cmake/mingw-i686.cmake" \
            -DLAUNCHER_CODE_SIGNING_CERT="$cert" -DLAUNCHER_CODE_SIGNING_KEY="$key" >"$work/configure.log" 2>&1 ||
            or_show "$work/configure.log"
    fi
    cmake --build "$1" --target launcher >"$work/build.log" 2>&1 || or_show "$work/build.log"
}
# signed_at EXE UNIX_TIME: whether the signature's time is that.
signed_at() {
    local expected output
    expected=$(date -u -d "@$2" '+%b %e %H:%M:%S %Y GMT' | tr -s ' ')
    # Its signer is not trusted here: only the time counts.
    output=$(osslsigncode verify -in "$1" 2>&1 || true)
    tr -s ' ' <<<"$output" | grep -F "Signing time: $expected" >/dev/null
}

git init -q
commit 1767225600 "First"
build "$work/rebuilt"
cp "$work/rebuilt/launcher.exe" "$work/first.exe"
signed_at "$work/first.exe" 1767225600 || fail "the first build is not signed at the time of the first commit"

# A commit to a source that launcher.exe is not built from: the time moves, and the rebuilt folder
# signs again.
echo "// A comment." >>tools/bench/floor_idle.cpp
commit 1767312000 "Second"
build "$work/rebuilt"
build "$work/fresh"
signed_at "$work/rebuilt/launcher.exe" 1767312000 || fail "the rebuilt folder is not signed at the new commit's time"
cmp -s "$work/rebuilt/launcher.exe" "$work/fresh/launcher.exe" ||
    fail "the folder rebuilt after the commit differs from a fresh folder at that commit"

# A commit to the README alone does not move it.
echo "A line." >>README.md
commit 1767398400 "Third"
build "$work/rebuilt"
cmp -s "$work/rebuilt/launcher.exe" "$work/fresh/launcher.exe" || fail "a commit to the README moved the signing time"

# SOURCE_DATE_EPOCH, set when the build signs, wins.
SOURCE_DATE_EPOCH=1767484800 build "$work/rebuilt"
signed_at "$work/rebuilt/launcher.exe" 1767484800 || fail "the build does not sign at SOURCE_DATE_EPOCH"

# A shallow clone, as CI checks out: its history cannot date the sources, and configuring says so
# and names both remedies, unless SOURCE_DATE_EPOCH is set.
git clone -q --depth 1 "file://$work/sources" "$work/shallow"
# configure_shallow: what configuring the shallow clone printed, on one line.
configure_shallow() {
    cmake -S "$work/shallow" -B "$work/shallow-build" -DCMAKE_TOOLCHAIN_FILE="$work/shallow/cmake/mingw-i686.cmake" \
        -DLAUNCHER_CODE_SIGNING_CERT="$cert" -DLAUNCHER_CODE_SIGNING_KEY="$key" 2>&1 | one_line
}
output=$(configure_shallow)
for remedy in "is a shallow clone" "Set SOURCE_DATE_EPOCH" "git fetch --unshallow"; do
    grep -qF "$remedy" <<<"$output" || fail "configuring a shallow clone does not say \"$remedy\": $output"
done
! SOURCE_DATE_EPOCH=1767484800 configure_shallow | grep -F "shallow clone" >/dev/null ||
    fail "configuring a shallow clone warns though SOURCE_DATE_EPOCH is set"

rm -rf "$work"
finish "signed at the sources' time: rebuilt and fresh folders alike after a commit"
