#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time: fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; seconds=$2
shopt -s nullglob
for target in "$dir"/bin/*_fuzz; do
  name=$(basename "$target")
  seeds=fuzz/corpus/$name
  work=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" $( [ -d "$seeds" ] && echo "$seeds" )
  rm -rf "$work"
done
