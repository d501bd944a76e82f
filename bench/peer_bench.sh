#!/bin/sh
# Side-by-side benchmark: the demonstration against bench/sqlite_peer doing
# the same job on the same generated input, whole process against whole
# process, in paired runs (the order alternates between runs). Prints one line
# per path with the median times and the median of the per-pair ratios
# (demonstration / SQLite). Both programs write their transcript to /dev/null
# and read standard input from /dev/null.
#   peer_bench.sh BUILD_DIR [RECORDS] [RUNS]
set -e
build=$(cd "$1" && pwd)
records=${2:-1000000}
runs=${3:-5}
demo=$build/demo/demo
peer=$build/bench/sqlite_peer
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korval-peer-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# First, on a small input, that both do the same job: the same count on
# every path, and with the index maintained while appending (where equal
# keys come in record order in both) the same listing, line for line.
"$build/tools/make_sample_data" --records 20000 --output xdata1.dat
listing() { sed -n '/^RECORD/,/^\.quit/p' "$1" | sed '1d;$d'; }
for switches in "/NL" "/I /NL" "" "/DP /NL"; do
  # shellcheck disable=SC2086
  "$demo" $switches </dev/null >demo.txt
  # shellcheck disable=SC2086
  "$peer" $switches </dev/null >peer.txt
  demo_count=$(sed -n 's/^ Keys counted *\([0-9]*\).*/\1/p' demo.txt)
  peer_count=$(sed -n 's/^ Keys counted *\([0-9]*\).*/\1/p' peer.txt)
  if [ "$demo_count" != "$peer_count" ]; then
    echo "counts differ for '$switches': $demo_count against $peer_count" >&2
    exit 1
  fi
done
"$demo" /I </dev/null >demo.txt
"$peer" /I </dev/null >peer.txt
listing demo.txt >demo.lines
listing peer.txt >peer.lines
if ! cmp -s demo.lines peer.lines || [ ! -s demo.lines ]; then
  echo "the listings differ" >&2
  exit 1
fi

"$build/tools/make_sample_data" --records "$records" --output xdata1.dat
# Microseconds one run of a program takes.
elapsed() {
  start=$(date +%s%N)
  "$@" </dev/null >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$records records, $runs paired runs, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for switches in "/NL" "/I /NL" "" "/DP /NL"; do
  : >pairs
  run=1
  while [ "$run" -le "$runs" ]; do
    # shellcheck disable=SC2086
    if [ $((run % 2)) -eq 1 ]; then
      d=$(elapsed "$demo" $switches)
      p=$(elapsed "$peer" $switches)
    else
      p=$(elapsed "$peer" $switches)
      d=$(elapsed "$demo" $switches)
    fi
    echo "$d $p" >>pairs
    run=$((run + 1))
  done
  d=$(cut -d' ' -f1 pairs | median)
  p=$(cut -d' ' -f2 pairs | median)
  r=$(awk '{ print $1 / $2 }' pairs | median)
  label=${switches:-"(listing)"}
  awk -v l="$label" -v d="$d" -v p="$p" -v r="$r" \
    'BEGIN { printf "%-10s demo %7.2f s  sqlite %7.2f s  ratio %.2f\n", l, d / 1e6, p / 1e6, r }'
done
