#!/bin/bash
# Runs the fuzz target over a fresh copy of the seed corpus, so that nothing is added to the
# source tree; a crashing input is kept in the work folder.
#   run_fuzz.sh FUZZ_TARGET SEED_CORPUS WORK_FOLDER [LIBFUZZER_OPTION...]
set -euo pipefail

target=$1 seeds=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/"
exec "$target" -artifact_prefix="$work/" "$@" "$work/corpus"
