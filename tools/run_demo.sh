#!/bin/sh
# Runs the demonstration on freshly generated sample data in a new scratch
# directory (never in the source tree).
#   run_demo.sh BUILD_DIR RECORDS [SWITCHES...]
# SAMPLE_ARGS in the environment holds further options of the sample data
# generator, for example --mixed-case.
set -e
build_dir=$(cd "$1" && pwd)
records=$2
shift 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korval-demo-XXXXXX")
cd "$scratch"
# SAMPLE_ARGS is split into words on purpose: it holds options.
"$build_dir/tools/make_sample_data" --records "$records" ${SAMPLE_ARGS:-} --output xdata1.dat
echo "Sample data: $records records${SAMPLE_ARGS:+ ($SAMPLE_ARGS)} in $scratch/xdata1.dat"
"$build_dir/demo/demo" "$@"
echo
echo "Files left in $scratch"
