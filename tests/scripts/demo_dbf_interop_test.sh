#!/bin/sh
# The demonstration's table, read by an independent dBASE reader: the same
# fields, record count and every value as the input lines it was made from.
#   demo_dbf_interop_test.sh DEMO SAMPLE_DATA SOURCE_DIR BUILD_DIR
set -e
demo=$1
sample_data=$2
source_dir=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-interop-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$sample_data" --records 777 --seed 21 --mixed-case --output xdata1.dat
"$demo" /I /NL < /dev/null > transcript.txt
/usr/bin/python3 "$source_dir/tests/scripts/read_dbf.py" catalog.dbf > seen.txt
/usr/bin/python3 - <<'PYTHON'
import datetime

expected = ["VERSION 3", "DATE " + datetime.date.today().isoformat(), "RECORDS 777",
            "FIELD PARTNO C 8 0", "FIELD DESC C 20 0", "FIELD COST N 8 2",
            "FIELD PKGQTY N 2 0", "FIELD STATUS C 1 0"]
data = open("xdata1.dat", "rb").read()
for start in range(0, len(data) - 40, 41):
    line = data[start:start + 39].decode("ascii")
    partno, desc, cost, pkgqty, status = line[0:8], line[8:28], line[28:36], line[36:38], line[38]
    expected.append("LIVE " + "|".join([partno.rstrip(), desc.rstrip(), "%.2f" % float(cost),
                                        str(int(pkgqty)), status.rstrip()]))
seen = open("seen.txt").read().splitlines()
if seen != expected:
    for number, (want, got) in enumerate(zip(expected, seen), 1):
        if want != got:
            raise SystemExit(f"line {number}: expected {want!r}, the reader saw {got!r}")
    raise SystemExit(f"expected {len(expected)} lines, the reader printed {len(seen)}")
print(f"{len(seen) - 8} records read back by the independent reader")
PYTHON
