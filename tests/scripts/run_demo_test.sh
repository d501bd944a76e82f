#!/bin/sh
# `make demo` hands SAMPLE_ARGS to the sample data generator: with
# --mixed-case the part numbers hold lower-case letters, and the run (its
# input not a terminal) still ends with ".quit".
#   run_demo_test.sh DEMO SAMPLE_DATA SOURCE_DIR BUILD_DIR
set -e
source_dir=$3
build_dir=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-run-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
make -s -n -C "$source_dir" demo SAMPLE_ARGS=--mixed-case | grep -q 'SAMPLE_ARGS="--mixed-case"'
TMPDIR=$work SAMPLE_ARGS="--mixed-case --seed 5" "$source_dir/tools/run_demo.sh" "$build_dir" 100 \
  < /dev/null > "$work/transcript.txt"
data=$(find "$work" -name xdata1.dat)
cut -c1-8 "$data" | grep -q '[a-z]' || { echo "no lower-case part number in $data"; exit 1; }
grep -qx ".quit" "$work/transcript.txt" || { tail -3 "$work/transcript.txt"; exit 1; }
echo "mixed-case sample data reached the demonstration"
