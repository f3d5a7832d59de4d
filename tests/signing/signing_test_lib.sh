# shellcheck shell=bash
# What the signing tests share, sourced by each: failing without stopping, configuring and building
# a Windows build that signs, and the checks of what it signed. Each script runs one scenario, named
# by its first argument, so that a failure names its scenario; scenarios of one script share its
# build folder, one after the other (CTest's RESOURCE_LOCK), so that only the first compiles it all.
set -euo pipefail

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# osslsigncode 2.9 fetches the CRLs that a certificate names unless told -ignore-crl; 2.5 fetches
# none, and knows no such option.
no_crl=()
if [[ $(osslsigncode -h 2>&1 || true) == *-ignore-crl* ]]; then
    no_crl=(-ignore-crl)
fi

# one_line: the input with its spaces and line ends folded, as CMake wraps its messages.
one_line() {
    tr -s ' \n' ' '
}

# says FILE TEXT: whether FILE holds TEXT, line ends and repeated spaces folded.
says() {
    one_line <"$1" | grep -F -- "$2" >/dev/null
}

# configure_signing SOURCE_DIR BUILD LOG CERT KEY [OPTION...]: configures BUILD to sign the
# connection files and the executables with CERT and KEY (empty for a .pfx), every other signing
# setting as the OPTIONs say or empty; what it printed goes to LOG.
configure_signing() {
    local source_dir=$1 build=$2 log=$3 cert=$4 key=$5
    shift 5
    cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
        -DLAUNCHER_RDP_SIGNING_CERT="$cert" -DLAUNCHER_RDP_SIGNING_KEY="$key" \
        -DLAUNCHER_CODE_SIGNING_CERT="$cert" -DLAUNCHER_CODE_SIGNING_KEY="$key" \
        -DLAUNCHER_TIMESTAMP_URL= "$@" >"$log" 2>&1
}

# build_signed BUILD LOG: builds the signed launcher.exe and ticket.exe.
build_signed() {
    cmake --build "$1" --target launcher ticket >"$2" 2>&1
}

# or_show LOG: shows LOG and stops the scenario; for a step the rest depends on.
or_show() {
    cat "$1"
    exit 1
}

thumbprint() {
    openssl x509 -in "$1" -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :
}

# expect_signed WHAT BUILD ROOT: launcher.exe and ticket.exe and every connection file of BUILD
# verify against ROOT; the build folder's top holds no unsigned executable, and no signing step's
# private folder remains.
expect_signed() {
    local what=$1 build=$2 root=$3 file failed_before=$failed
    failed=0
    for file in launcher.exe ticket.exe; do
        osslsigncode verify "${no_crl[@]}" -CAfile "$root" -in "$build/$file" >/dev/null 2>&1 ||
            fail "$what: $file does not verify"
    done
    "$(dirname "${BASH_SOURCE[0]}")/check_signed_files.sh" "$build/signed-files" "$root" >"$build/files.log" ||
        { cat "$build/files.log"; fail "$what: the signed connection files do not all verify"; }
    rm "$build/files.log"
    [ "$(cd "$build" && echo ./*.exe)" = "./launcher.exe ./ticket.exe" ] ||
        fail "$what: the build folder's top holds $(cd "$build" && echo ./*.exe)"
    expect_no_leftovers "$what" "$build"
    [ $failed = 1 ] || echo "signed and verified: $what"
    failed=$((failed | failed_before))
}

# expect_no_leftovers WHAT BUILD [FOLDER...]: no signing step's private folder under BUILD, and
# each FOLDER empty.
expect_no_leftovers() {
    local what=$1 build=$2 folder
    shift 2
    if [ -n "$(ls -A "$build/CMakeFiles/signing-work" 2>/dev/null)" ]; then
        fail "$what left $(ls -A "$build/CMakeFiles/signing-work") in the signing steps' folder"
    fi
    for folder in "$@"; do
        if [ -n "$(ls -A "$folder" 2>/dev/null)" ]; then
            fail "$what left $(ls -A "$folder") in $folder"
        fi
    done
}

# expect_build_to_fail WHAT MESSAGE BUILD LOG: building BUILD fails saying MESSAGE, and leaves
# neither executable.
expect_build_to_fail() {
    local what=$1 message=$2 build=$3 log=$4
    if build_signed "$build" "$log"; then
        fail "the build succeeded with $what"
    elif ! says "$log" "$message"; then
        cat "$log"
        fail "the build with $what does not say \"$message\""
    elif [ -e "$build/launcher.exe" ] || [ -e "$build/ticket.exe" ]; then
        fail "the build with $what left $(cd "$build" && ls launcher.exe ticket.exe 2>/dev/null)"
    else
        echo "failed as it should: the build with $what"
    fi
}

# finish: the scenario's verdict.
finish() {
    [ $failed = 0 ] && echo "passed: $1"
    exit $failed
}
