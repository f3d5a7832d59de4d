#!/bin/bash
# A signed build killed outright (SIGKILL to every process of the build) while it signs, then built
# again, ends with signed files that verify; it never ends with exit code 0 and an unsigned file.
# Stand-ins for openssl and osslsigncode, first on PATH, stop midway through a signature when told
# to: having written half their output, they say so and wait to be killed. Once with each generator,
# killed while signing the connection files (in a fresh folder), then while signing an executable
# (the signing time moved).
#   check_interrupted_signing.sh SOURCE_DIR WORK_DIR CERT.pem KEY.pem ROOT.pem
set -euo pipefail

source_dir=$1 work=$2 cert=$3 key=$4 root=$5
rm -rf "$work"
mkdir -p "$work/bin"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# stand_in NAME IS_SIGNING: $work/bin/NAME runs the real NAME, unless $work/stop names it and the
# shell test IS_SIGNING holds for its arguments.
stand_in() {
    cat >"$work/bin/$1" <<EOF
#!/bin/bash
if [ "\$(cat "$work/stop" 2>/dev/null)" = $1 ] && $2; then
    while [ "\$1" != -out ]; do shift; done
    head -c 1000 "$source_dir/README.md" >"\$2"
    echo "\$2" >"$work/stopped"
    exec sleep 600
fi
exec $(command -v "$1") "\$@"
EOF
    chmod +x "$work/bin/$1"
}
stand_in osslsigncode '[ "$1" = sign ]'
stand_in openssl '[ "$1" = cms ] && [[ " $* " == *" -sign "* ]]'
export PATH=$work/bin:$PATH

# kill_build: SIGKILL to every process in the build's session. Ninja runs each command in a process
# group of its own, so the session is what holds the whole build.
kill_build() {
    local pids
    for _ in $(seq 100); do
        pids=$(ps -o pid=,stat= -s "$1" | awk '$2 !~ /^Z/ { print $1 }')
        [ -n "$pids" ] || break
        # shellcheck disable=SC2086 # one argument per process
        kill -KILL $pids 2>/dev/null || true
        sleep 0.1
    done
    { wait "$1"; } 2>/dev/null || true
}

# Every file the build signed verifies against the root.
expect_signed() {
    local file
    for file in launcher.exe ticket.exe; do
        osslsigncode verify -CAfile "$root" -in "$build/$file" >/dev/null 2>&1 || fail "$1: $file does not verify"
    done
    "$source_dir/tests/signing/check_signed_files.sh" "$build/signed-files" "$root" >"$work/files.log" ||
        { cat "$work/files.log"; fail "$1: the signed connection files do not all verify"; }
    [ -z "$(ls -A "$build/signing-work")" ] || fail "$1: $(ls -A "$build/signing-work") left in signing-work"
}

# interrupt STEP WHAT: builds, stops the STEP stand-in midway through its first signature, kills the
# build, checks that the file being signed is not there, builds again and checks every signature.
interrupt() {
    local step=$1 what=$2 build_pid signing file
    echo "$step" >"$work/stop"
    rm -f "$work/stopped"
    setsid cmake --build "$build" >"$work/build.log" 2>&1 &
    build_pid=$!
    timeout 600 bash -c "until [ -e '$work/stopped' ] || ! kill -0 $build_pid 2>/dev/null; do sleep 0.1; done" || true
    if [ ! -e "$work/stopped" ]; then
        kill_build "$build_pid"
        cat "$work/build.log"
        fail "$what: the build never reached the stopped signature"
        return
    fi
    signing=$(basename "$(dirname "$(cat "$work/stopped")")")
    kill_build "$build_pid"
    # The step's private folder is named after what it makes: an executable, or the connection files,
    # whose executable goes with them.
    case $signing in
    connection-files) file=launcher.exe ;;
    *) file=$signing ;;
    esac
    [ ! -e "$build/$file" ] || fail "$what: killed while signing, the build left $file"
    rm "$work/stop"
    if cmake --build "$build" >"$work/build.log" 2>&1; then
        expect_signed "$what"
        [ $failed = 1 ] || echo "signed and verified after a kill while signing ($signing): $what"
    else
        # Failing is allowed; these files fail only through a fault.
        cat "$work/build.log"
        fail "$what: the build after the kill failed"
    fi
}

for generator in "Unix Makefiles" Ninja; do
    build=$work/build-${generator// /-}
    unset SOURCE_DATE_EPOCH
    cmake -G "$generator" -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
        -DLAUNCHER_RDP_SIGNING_CERT="$cert" -DLAUNCHER_RDP_SIGNING_KEY="$key" \
        -DLAUNCHER_CODE_SIGNING_CERT="$cert" -DLAUNCHER_CODE_SIGNING_KEY="$key" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; exit 1; }
    interrupt openssl "$generator, the connection files"
    export SOURCE_DATE_EPOCH=1767225600
    interrupt osslsigncode "$generator, an executable"
done

rm -rf "$work"
exit $failed
