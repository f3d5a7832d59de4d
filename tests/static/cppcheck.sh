#!/bin/bash
# Runs cppcheck over the project's own sources and fails on any finding: warnings (likely bugs),
# style, performance and portability, less what cppcheck-suppressions.txt lists with its reason.
#   cppcheck.sh SOURCE_DIR
set -euo pipefail
cd "$1"

folders=()
for folder in common launcher rdpfile shell tests/tools tests/fuzz tests/ticket tools; do
    [ -d "$folder" ] && folders+=("$folder")
done
# The host names are build settings; any string will do for the analysis.
exec cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
    --library=windows --library=googletest --inline-suppr --error-exitcode=1 --quiet \
    --suppressions-list=tests/static/cppcheck-suppressions.txt -I. \
    -DLAUNCHER_HOST_A='"a"' -DLAUNCHER_HOST_B='"b"' -DLAUNCHER_HOST_C='"c"' -DLAUNCHER_HOST_D='"d"' \
    -DLAUNCHER_HOST_E='"e"' "${folders[@]}"
