#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS seconds on its
# committed corpus (fuzz/corpus/<target>, read only) plus a work corpus in
# the build directory, where new inputs go. A finding is written to
# BUILD_DIR/findings/ and ends the run with a non-zero status.
#   run_fuzz.sh BUILD_DIR SECONDS [TARGET...]
# With FUZZ_MERGE=1 the work corpus is merged, minimised, into the
# committed one afterwards (for committing after a long run).
set -e
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=${*:-$(cd "$source_dir/fuzz" && ls *_target.cpp | sed 's/_target\.cpp$//')}
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVAL_FUZZ=ON -DKORVAL_BUILD_TESTS=OFF -DKORVAL_BUILD_BENCHMARKS=OFF > /dev/null
for target in $targets; do
  cmake --build "$build_dir" -j "${JOBS:-2}" --target "fuzz_$target"
done
mkdir -p "$build_dir/findings"
for target in $targets; do
  work="$build_dir/corpus/$target"
  mkdir -p "$work"
  echo "fuzzing $target for $seconds s"
  # The targets work in a scratch directory of their own under TMPDIR;
  # memory is the fastest place for the files they make and flush.
  [ -d /dev/shm ] && [ -z "$TMPDIR" ] && export TMPDIR=/dev/shm
  "$build_dir/fuzz/fuzz_$target" -len_control=0 -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$build_dir/findings/$target-" \
    "$work" "$source_dir/fuzz/corpus/$target"
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    merged="$build_dir/merged/$target"
    rm -rf "$merged" && mkdir -p "$merged"
    "$build_dir/fuzz/fuzz_$target" -merge=1 -max_len=16384 "$merged" \
      "$source_dir/fuzz/corpus/$target" "$work"
    rm -rf "$source_dir/fuzz/corpus/$target" && mv "$merged" "$source_dir/fuzz/corpus/$target"
  fi
done
