"""The Python module against dbfread on one generated table.

Usage: python_bench.py BUILD_DIR [RECORDS] [RUNS]

Makes RECORDS sample records (default 1,000,000) with the sample data
generator and the demonstration (catalog.dbf and catalog.dex on
upper(partno)) in a scratch directory, then times, in one process:
  - every record as a dict: Table.dicts(), and Record.as_dict() over the
    table's iteration, against iterating dbfread.DBF;
  - Table.to_pandas() against pandas.DataFrame(iter(dbfread.DBF(...)));
  - 100,000 lookups of keys of the table (seeded random choice) by
    Index.find, against what dbfread offers for that: reading every record
    into a dict by key, then the lookups there.
Each of this module's figures is the median of RUNS runs (default 3); the
dbfread figures are one run each (they take tens of seconds). Prints the
times and the ratios dbfread / korval.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import dbfread
import pandas

import korval

LOOKUPS = 100_000
SEED = 20240305


def timed(action, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = action()
        times.append(time.perf_counter() - start)
        del result
    return statistics.median(times)


def each(iterable):
    for _ in iterable:
        pass


def each_as_dict(table):
    for record in table:
        record.as_dict()


def main():
    build = os.path.abspath(sys.argv[1])
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.TemporaryDirectory(prefix="korval-python-bench-") as scratch:
        os.chdir(scratch)
        subprocess.run([f"{build}/tools/make_sample_data", "--records", str(records)],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([f"{build}/demo/demo", "/NL"], check=True, stdout=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL)
        with korval.Table.open("catalog.dbf") as table:
            index = korval.Index.open(table, "catalog.dex")
            keys = [table[n]["PARTNO"] for n in
                    random.Random(SEED).choices(range(1, len(table) + 1), k=LOOKUPS)]
            print(f"{len(table):,} records of {table.record_length} bytes, seed {SEED}, "
                  f"median of {runs} runs", flush=True)

            def by_index():
                for key in keys:
                    index.find(key)

            def by_dbfread():
                by_key = {record["PARTNO"]: record for record in dbfread.DBF("catalog.dbf")}
                for key in keys:
                    by_key[key]

            rows = [
                ("every record as a dict: dicts()", lambda: each(table.dicts()),
                 lambda: each(dbfread.DBF("catalog.dbf"))),
                ("every record as a dict: Record.as_dict()", lambda: each_as_dict(table), None),
                ("to_pandas()", table.to_pandas,
                 lambda: pandas.DataFrame(iter(dbfread.DBF("catalog.dbf")))),
                ("to_numpy()", table.to_numpy, None),
                (f"{LOOKUPS:,} lookups by key", by_index, by_dbfread),
            ]
            peer_times = {}
            print(f"{'':42} {'korval':>9} {'dbfread':>9} {'ratio':>7}")
            for label, ours, peer in rows:
                mine = timed(ours, runs)
                if peer is not None:
                    peer_times[label] = timed(peer, 1)
                theirs = peer_times.get(label)
                if theirs is None and label.startswith("every record"):
                    theirs = next(iter(peer_times.values()))
                ratio = f"{theirs / mine:6.1f}x" if theirs else ""
                theirs_text = f"{theirs:8.3f}s" if theirs else ""
                print(f"{label:42} {mine:8.3f}s {theirs_text:>9} {ratio:>7}", flush=True)


if __name__ == "__main__":
    main()
