#!/bin/bash
# The signed files that a build generated compile only beside the host names they were signed for:
# a launcher built for other servers fails to build instead of finding no signed file at run time.
#   check_signed_hosts_pinned.sh SOURCE_DIR SIGNED_SOURCE HOST_A HOST_B HOST_C HOST_D HOST_E
set -euo pipefail

source_dir=$1 signed_source=$2
shift 2
hosts_dir=$(mktemp -d)
trap 'rm -rf "$hosts_dir"' EXIT
# The build's server_hosts.h, with these hosts.
compiles() {
    printf '#define LAUNCHER_HOST_%s "%s"\n' A "$1" B "$2" C "$3" D "$4" E "$5" >"$hosts_dir/server_hosts.h"
    i686-w64-mingw32-g++-win32 -std=c++17 -fsyntax-only -I"$source_dir" -I"$hosts_dir" "$signed_source" 2>&1
}
failed=0
compiles "$@" >/dev/null || { echo "FAIL: the signed files do not compile with the hosts they were signed for"; failed=1; }
for changed in 1 5; do
    hosts=("$@")
    hosts[changed - 1]=rdp9.example.test
    letter=$(printf "\\x$(printf '%x' $((64 + changed)))")
    if output=$(compiles "${hosts[@]}"); then
        echo "FAIL: the signed files compile with another host $letter"
        failed=1
    elif grep -q "LAUNCHER_HOST_$letter differs from the host the connection files were signed for" <<<"$output"; then
        echo "refused as it should be: another host $letter"
    else
        echo "FAIL: another host $letter fails for another reason: $output"
        failed=1
    fi
done
exit $failed
