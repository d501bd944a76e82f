#!/bin/sh
# Runs the demonstration on generated sample data in every combination of its
# switches and compares the catalog.dbf and catalog.dex it leaves, byte for
# byte, with the independent model in tests/reference/reference_files.py.
#   reference_files_test.sh DEMO SAMPLE_DATA SOURCE_DIR BUILD_DIR
#
# The data sets cover plain and mixed-case part numbers (equal keys that
# differ only in case), one run and several runs of the sort, and indexes of
# two and three levels, by insertion as by the sort.
set -u
demo=$1
sample_data=$2
source_dir=$3
python=/usr/bin/python3
reference="$source_dir/tests/reference/reference_files.py"
# The demonstration runs in a scratch directory: make the paths absolute.
case $demo in /*) ;; *) demo="$PWD/$demo" ;; esac
case $reference in /*) ;; *) reference="$PWD/$reference" ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/korval-reference-XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! "$python" "$reference" selfcheck; then
  echo "FAILED: the reference model does not pass its own checks"
  exit 1
fi

passed=0
failed=0
# records seed [--mixed-case]
for data_set in "300 11" "1200 12 --mixed-case" "2600 13" "10000 14 --mixed-case"; do
  # shellcheck disable=SC2086
  set -- $data_set
  records=$1
  seed=$2
  shift 2
  description="--records $records --seed $seed${1:+ $1}"
  if ! "$sample_data" --records "$records" --seed "$seed" "$@" --output "$work/xdata1.dat"; then
    echo "FAILED: sample data $description could not be made"
    failed=$((failed + 1))
    continue
  fi
  for switches in "" "/I" "/DP" "/I /DP" "/NL" "/I /NL" "/DP /NL" "/I /DP /NL"; do
    run="$work/run"
    rm -rf "$run"
    mkdir "$run"
    cp "$work/xdata1.dat" "$run/xdata1.dat"
    # shellcheck disable=SC2086
    (cd "$run" && "$demo" $switches </dev/null >transcript.txt 2>&1)
    demo_status=$?
    if [ "$demo_status" -ne 0 ]; then
      echo "FAILED: sample data $description, switches \"$switches\": demo exit status $demo_status"
      tail -n 2 "$run/transcript.txt"
      failed=$((failed + 1))
      continue
    fi
    # shellcheck disable=SC2086
    if "$python" "$reference" compare "$run/xdata1.dat" "$run" $switches; then
      passed=$((passed + 1))
    else
      echo "FAILED: sample data $description, switches \"$switches\": files differ from the model"
      failed=$((failed + 1))
    fi
  done
done

echo "demonstration runs: $passed matching the model, $failed failing"
[ "$failed" -eq 0 ]
