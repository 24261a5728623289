#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time: fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; seconds=$2
# The fuzz build lets UBSan go on after a report; a report is a finding all the same, so it ends
# the run as ASan's do.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
shopt -s nullglob
for target in "$dir"/bin/*_fuzz; do
  name=$(basename "$target")
  seeds=fuzz/corpus/$name
  work=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" $( [ -d "$seeds" ] && echo "$seeds" )
  rm -rf "$work"
done
