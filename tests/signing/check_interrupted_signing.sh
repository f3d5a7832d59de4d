#!/bin/bash
# A signed build killed outright (SIGKILL to every process of the build), then built again, ends
# with signed files that verify and no signing step's private folder; it never ends with exit code
# 0 and an unsigned file, nor leaves a file signed with a certificate since replaced. Stand-ins for
# openssl and osslsigncode, first on PATH, stop when told to: midway through a signature, having
# written half their output, or in the certificate check; they say so and wait to be killed. One
# scenario a run, GENERATOR (make or ninja) and what:
#   connection-files  killed while signing the connection files
#   executable        killed while signing an executable (the signing time moved)
#   certificate       killed in the certificate check after the certificate file changed: neither
#                     executable stands meanwhile
#   private-folder    a signing step's private folder left behind, as by a kill after the step moved
#                     its file into place but before it cleaned up, goes at the next build
#   check_interrupted_signing.sh GENERATOR SCENARIO SOURCE_DIR WORK_DIR CERT.pem KEY.pem ROOT.pem
source "$(dirname "$0")/signing_test_lib.sh"

generator=$1 scenario=$2 source_dir=$3 work=$4/$1-$2 root=$7
# The generator's folder, which its scenarios share, the copies it was configured with, and the
# folder of the stand-ins, which configuring finds and the build runs.
build=$4/build-$1
cert=$4/$1-cert.pem key=$4/$1-key.pem bin=$4/$1-bin
rm -rf "$work"
mkdir -p "$work" "$bin"

# stand_in NAME IS_STOPPING: $bin/NAME runs the real NAME, unless $work/stop names it and the shell
# test IS_STOPPING holds for its arguments. What it was given goes to $work/stopped.
stand_in() {
    cat >"$bin/$1" <<EOF
#!/bin/bash
if [ "\$(cat "$work/stop" 2>/dev/null)" = $1 ] && { $2; }; then
    echo "\$*" >"$work/stopped.part"
    while [ \$# -gt 0 ] && [ "\$1" != -out ]; do shift; done
    [ \$# = 0 ] || head -c 1000 "$source_dir/README.md" >"\$2"
    mv "$work/stopped.part" "$work/stopped"
    exec sleep 600
fi
exec $(command -v "$1") "\$@"
EOF
    chmod +x "$bin/$1"
}
stand_in osslsigncode '[ "$1" = sign ]'
stand_in openssl '{ [ "$1" = cms ] && [[ " $* " == *" -sign "* ]]; } || { [ "$1" = x509 ] && [[ " $* " == *" -checkend "* ]]; }'
export PATH=$bin:$PATH

# kill_build PID: SIGKILL to every process in the build's session. Ninja runs each command in a
# process group of its own, so the session is what holds the whole build.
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

# interrupt STOP: builds, stops the STOP stand-in (openssl or osslsigncode) at its first stop,
# kills the build and prints the name of the step's private folder, where it stopped.
interrupt() {
    local build_pid
    echo "$1" >"$work/stop"
    rm -f "$work/stopped"
    setsid cmake --build "$build" >"$work/build.log" 2>&1 &
    build_pid=$!
    timeout 600 bash -c "until [ -e '$work/stopped' ] || ! kill -0 $build_pid 2>/dev/null; do sleep 0.1; done" || true
    kill_build "$build_pid"
    rm "$work/stop"
    if [ ! -e "$work/stopped" ]; then
        cat "$work/build.log" >&2
        return 1
    fi
    sed -n 's|.*/signing-work/\([^/]*\)/.*|\1|p' "$work/stopped"
}

# resume WHAT: builds again; everything is signed and verifies.
resume() {
    if cmake --build "$build" >"$work/build.log" 2>&1; then
        expect_signed "$1" "$build" "$root"
    else
        cat "$work/build.log"
        fail "$1: the build after the kill failed"
    fi
}

# Configured once; up to date with the certificate given, which differs from run to run, before the
# scenario starts.
if [ ! -e "$build/CMakeCache.txt" ]; then
    case $generator in
    make) name="Unix Makefiles" ;;
    ninja) name=Ninja ;;
    esac
    cp "$5" "$cert"
    cp "$6" "$key"
    configure_signing "$source_dir" "$build" "$work/configure.log" "$cert" "$key" -G "$name" ||
        or_show "$work/configure.log"
fi
cmp -s "$5" "$cert" || cp "$5" "$cert"
cmp -s "$6" "$key" || cp "$6" "$key"
cmake --build "$build" >"$work/build.log" 2>&1 || or_show "$work/build.log"
what="$generator, $scenario"
case $scenario in
connection-files | executable)
    if [ "$scenario" = connection-files ]; then
        # Gone, it is signed again, and launcher.exe with it.
        rm "$build/signed_connection_files.cpp"
        stop=openssl file=launcher.exe
    else
        # A signing time of its own signs both executables again.
        export SOURCE_DATE_EPOCH=$(($(date +%s) - 60))
        stop=osslsigncode file=
    fi
    signing=$(interrupt $stop) || fail "$what: the build never reached the stopped signature"
    case $signing in
    connection-files) ;;
    *) file=$signing ;;
    esac
    [ -n "$file" ] || fail "$what: the stopped signature was in no signing step's folder"
    [ -z "$file" ] || [ ! -e "$build/$file" ] || fail "$what: killed while signing, the build left $file"
    resume "$what"
    ;;
certificate)
    # Other bytes: the signing steps check it again, and it stands beside the files it signed.
    echo >>"$cert"
    signing=$(interrupt openssl) || fail "$what: the build never reached the certificate check"
    [ -n "$signing" ] || fail "$what: the certificate check stopped in no signing step's folder"
    for file in launcher.exe ticket.exe; do
        [ ! -e "$build/$file" ] || fail "$what: killed in the check of the new certificate, the build left $file"
    done
    resume "$what"
    ;;
private-folder)
    # The build is up to date: nothing signs again, and only the private folders are stale.
    for step in connection-files launcher.exe ticket.exe; do
        mkdir -p "$build/CMakeFiles/signing-work/$step"
        cp "$cert" "$build/CMakeFiles/signing-work/$step/certs.pem"
    done
    resume "$what"
    ! grep -F "Signing" "$work/build.log" || fail "$what: the build signed again, up to date as it was"
    ;;
*)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac

rm -rf "$work"
finish "$what"
