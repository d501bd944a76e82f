#!/usr/bin/python3
"""The korval tool end to end: every subcommand run as a program on tables
made by the demonstration and by python dbf, its output compared with what
dbfread reads from the same files.

Usage: cli_end_to_end.py KORVAL DEMO SAMPLE_DATA
"""
import csv
import datetime
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
from dbfread import DBF

KORVAL, DEMO, SAMPLE_DATA = sys.argv[1:4]
RECORDS = 600


def korval(*args, cwd):
    """Runs korval; gives (exit status, standard output, standard error)."""
    done = subprocess.run([KORVAL, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode()


def korval_ok(test, *args, cwd):
    status, out, err = korval(*args, cwd=cwd)
    test.assertEqual((status, err), (0, ""), args)
    return out


def contents(directory, names=None):
    """The bytes of the named files, or of every file in directory."""
    result = {}
    for name in sorted(names or os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as file:
            result[name] = file.read()
    return result


def csv_rows(text):
    return list(csv.reader(io.StringIO(text, newline="")))


def check_missing(work):
    """Why `korval check` cannot run yet, or None: the library answers 211
    until its index check is built."""
    status, _, err = korval("check", "catalog.dex", "--table", "catalog.dbf", cwd=work)
    return "the library's index check is not built yet" if "(status 211)" in err else None


def check_report(test, work, index, table, expected_status):
    status, out, err = korval("check", index, "--table", table, cwd=work)
    test.assertEqual((status, err), (expected_status, ""), (index, table, out))
    return info_values(out)


def demo_directory(switches):
    """A directory holding the demonstration's catalog.dbf and catalog.dex."""
    work = tempfile.mkdtemp(prefix="korval-cli-")
    subprocess.run([SAMPLE_DATA, "--records", str(RECORDS), "--seed", "5", "--mixed-case"],
                   cwd=work, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([DEMO, *switches], cwd=work, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    return work


def same_number(test, text, value, decimals, where):
    if value is None:
        test.assertEqual(text, "", where)
    else:
        test.assertEqual(f"{float(text):.{decimals}f}", f"{value:.{decimals}f}", where)


def positions(path):
    """dbfread records carry no record number: number them by reading the
    delete flags of the file in order."""
    with open(path, "rb") as data:
        header = data.read(32)
        count = int.from_bytes(header[4:8], "little")
        start = int.from_bytes(header[8:10], "little")
        length = int.from_bytes(header[10:12], "little")
        data.seek(start)
        return [data.read(length)[:1] == b"*" for _ in range(count)]


def load_with_positions(path):
    """dbfread's live and deleted records, each with its file position."""
    flags = positions(path)
    table = DBF(path, load=True)
    live, deleted = iter(table.records), iter(table.deleted)
    return table, [(flag, next(deleted) if flag else next(live)) for flag in flags]


def expect_same_as_dbfread(test, path, rows, as_json):
    table, records = load_with_positions(path)
    test.assertEqual(len(rows), len(records), path)
    for row, (deleted, record) in zip(rows, records):
        where = f"{path}: {row}"
        test.assertEqual(row["_deleted"] if as_json else row[0] == "*", deleted, where)
        for column, field in enumerate(table.fields, start=1):
            value = record[field.name]
            shown = row[field.name] if as_json else row[column]
            if field.type == "N" and not as_json:
                same_number(test, shown, value, field.decimal_count, where)
            elif field.type == "D":
                test.assertEqual(shown, value.isoformat() if value else (None if as_json else ""),
                                 where)
            elif field.type == "L" and not as_json:
                test.assertEqual({"T": True, "F": False, "": None, "?": None}[shown], value, where)
            else:
                test.assertEqual(shown, value, where)


def info_fields(output):
    """The field rows of korval info: (name, type, length, decimals, offset)."""
    lines = output.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip().startswith("Field"))
    fields = []
    for line in lines[start + 1:]:
        if not line.strip():
            break
        _, name, kind, length, decimals, offset = line.split()
        fields.append((name, kind, int(length), int(decimals), int(offset)))
    return fields


def info_values(output):
    values = {}
    for line in output.splitlines():
        label, _, value = line.partition("  ")
        if value.strip() and not line.startswith(" "):
            values[label.strip()] = value.strip()
    return values


class DemonstrationTables(unittest.TestCase):
    """The demonstration's table with its index kept key by key (/I) and
    rebuilt by sort (no /I)."""

    @classmethod
    def setUpClass(cls):
        cls.directories = {"inserted": demo_directory(["/I", "/NL"]),
                           "sorted": demo_directory(["/NL"])}

    @classmethod
    def tearDownClass(cls):
        for work in cls.directories.values():
            shutil.rmtree(work)

    def test_info_shows_the_header_and_fields_dbfread_reads(self):
        for name, work in self.directories.items():
            with self.subTest(name):
                output = korval_ok(self, "info", "catalog.dbf", "--index", "catalog.dex", cwd=work)
                values = info_values(output)
                table = DBF(os.path.join(work, "catalog.dbf"))
                self.assertEqual(values["Version"], "0x03")
                self.assertEqual(values["Last update"], table.date.isoformat())
                self.assertEqual(values["Records"], str(table.header.numrecords))
                self.assertEqual(values["Header length"], str(table.header.headerlen))
                self.assertEqual(values["Record length"], str(table.header.recordlen))
                offset, expected = 1, []
                for field in table.fields:
                    expected.append((field.name, field.type, field.length, field.decimal_count,
                                     offset))
                    offset += field.length
                self.assertEqual(info_fields(output), expected)
                self.assertEqual(values["Key expression"], "UPPER(PARTNO)")
                self.assertEqual(values["Key length"], "8")
                self.assertEqual(values["Entries per page"], "33")
                self.assertEqual(values["Keys"], str(RECORDS))
                with open(os.path.join(work, "catalog.dex"), "rb") as index:
                    root = int.from_bytes(index.read(3)[1:3], "little")
                self.assertEqual(values["Root page"], str(root))
        # 601 entries fill 19 leaves of 33, under one root.
        sorted_info = info_values(korval_ok(self, "info", "catalog.dbf", "-i", "catalog.dex",
                                            cwd=self.directories["sorted"]))
        self.assertEqual(sorted_info["Depth"], "2")

    def test_csv_and_json_hold_every_value_dbfread_reads(self):
        for name, work in self.directories.items():
            with self.subTest(name):
                path = os.path.join(work, "catalog.dbf")
                rows = csv_rows(korval_ok(self, "list", "catalog.dbf", "--csv", cwd=work))
                self.assertEqual(rows[0], ["_deleted", "PARTNO", "DESC", "COST", "PKGQTY",
                                           "STATUS"])
                expect_same_as_dbfread(self, path, rows[1:], as_json=False)
                lines = korval_ok(self, "list", "catalog.dbf", "--json", cwd=work).splitlines()
                expect_same_as_dbfread(self, path, [json.loads(line) for line in lines],
                                       as_json=True)

    def test_check_passes_indexes_of_both_build_paths(self):
        for name, work in self.directories.items():
            with self.subTest(name):
                if check_missing(work):
                    self.skipTest(check_missing(work))
                report = check_report(self, work, "catalog.dex", "catalog.dbf", 0)
                self.assertEqual(report["Result"], "sound")
                self.assertEqual(report["Keys"], str(RECORDS))
                info = info_values(korval_ok(self, "info", "catalog.dbf", "-i", "catalog.dex",
                                             cwd=work))
                self.assertEqual(report["Depth"], info["Depth"])

    def test_check_finds_damaged_indexes(self):
        work = tempfile.mkdtemp(prefix="korval-cli-")
        self.addCleanup(shutil.rmtree, work)
        for name in ("catalog.dbf", "catalog.dex"):
            shutil.copy(os.path.join(self.directories["sorted"], name), work)
        if check_missing(work):
            self.skipTest(check_missing(work))
        # A key byte flipped: entry 5 of leaf page 1 (a count byte, a child
        # word, then entries of 8 key bytes, 2 suffix bytes, 3 record bytes
        # and a child word).
        shutil.copy(os.path.join(work, "catalog.dex"), os.path.join(work, "flipped.dex"))
        with open(os.path.join(work, "flipped.dex"), "r+b") as index:
            index.seek(512 + 3 + 5 * 15 + 2)
            byte = index.read(1)
            index.seek(-1, os.SEEK_CUR)
            index.write(bytes([byte[0] ^ 0x01]))
        # Another table with the same fields: the same records, the other way round.
        rows = korval_ok(self, "list", "catalog.dbf", "--csv", cwd=work).split("\r\n")
        with open(os.path.join(work, "other.csv"), "w", newline="") as other:
            other.write("\r\n".join([rows[0]] + rows[-2:0:-1]) + "\r\n")
        korval_ok(self, "import", "other.csv", "other.dbf", "-q", "-f",
                  "PARTNO C 8, DESC C 20, COST N 8 2, PKGQTY N 2, STATUS C 1", cwd=work)
        # A record whose part number changed behind the index's back.
        shutil.copy(os.path.join(work, "catalog.dbf"), os.path.join(work, "changed.dbf"))
        with open(os.path.join(work, "changed.dbf"), "r+b") as data:
            data.seek(193 + 6 * 40 + 1)
            data.write(b"ZZ")
        for index, table in (("flipped.dex", "catalog.dbf"), ("catalog.dex", "other.dbf"),
                             ("catalog.dex", "changed.dbf")):
            with self.subTest(index=index, table=table):
                report = check_report(self, work, index, table, 1)
                self.assertTrue(report["Result"].startswith("fault: "), report)

    def test_key_order_from_a_typed_key_with_a_limit(self):
        work = self.directories["inserted"]
        everything = csv_rows(korval_ok(self, "list", "catalog.dbf", "--csv", cwd=work))[1:]
        in_order = csv_rows(korval_ok(self, "list", "catalog.dbf", "-i", "catalog.dex", "--csv",
                                      cwd=work))[1:]
        keys = [row[1].upper().encode() for row in in_order]
        self.assertEqual(keys, sorted(keys))
        self.assertEqual(sorted(in_order), sorted(everything))
        # Typed in lower case and without blanks; the index folds to capitals.
        start = sorted(keys)[RECORDS // 2].decode()[:3]
        tail = csv_rows(korval_ok(self, "list", "catalog.dbf", "-i", "catalog.dex", "--csv",
                                  "--from", start.lower(), "--limit", "5", cwd=work))[1:]
        first = next(i for i, key in enumerate(keys) if key.decode() >= start)
        self.assertEqual(tail, in_order[first:first + 5])


class ForeignTable(unittest.TestCase):
    """A table written by python dbf with character, number, date and
    logical fields, blank values and a deleted record."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="korval-cli-")
        self.path = os.path.join(self.work, "foreign.dbf")
        table = dbf.Table(self.path, "NAME C(12); QTY N(5,0); PRICE N(9,2); BORN D; PAID L",
                          dbf_type="db3")
        table.open(dbf.READ_WRITE)
        for values in [("widget", 12, 3.5, datetime.date(1999, 12, 31), True),
                       ("", None, None, None, None),
                       ('x,"y" z', -7, -0.25, datetime.date(2024, 2, 29), False),
                       ("sprocket", 99999, 123456.78, datetime.date(2000, 1, 1), True)]:
            table.append(values)
        with table[1] as record:
            dbf.delete(record)
        table.close()

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_info_csv_and_json_keep_every_value(self):
        output = korval_ok(self, "info", "foreign.dbf", cwd=self.work)
        self.assertEqual(info_fields(output), [("NAME", "C", 12, 0, 1), ("QTY", "N", 5, 0, 13),
                                               ("PRICE", "N", 9, 2, 18), ("BORN", "D", 8, 0, 27),
                                               ("PAID", "L", 1, 0, 35)])
        self.assertEqual(info_values(output)["Records"], "4")
        rows = csv_rows(korval_ok(self, "list", "foreign.dbf", "--csv", cwd=self.work))
        expect_same_as_dbfread(self, self.path, rows[1:], as_json=False)
        lines = korval_ok(self, "list", "foreign.dbf", "--json", cwd=self.work).splitlines()
        expect_same_as_dbfread(self, self.path, [json.loads(line) for line in lines],
                               as_json=True)

    def test_deleted_records_included_excluded_or_alone(self):
        def names(*options):
            out = korval_ok(self, "list", "foreign.dbf", "--csv", *options, cwd=self.work)
            return csv_rows(out)

        self.assertEqual([row[:2] for row in names()],
                         [["_deleted", "NAME"], ["", "widget"], ["*", ""], ["", 'x,"y" z'],
                          ["", "sprocket"]])
        self.assertEqual([row[0] for row in names("--deleted", "exclude")],
                         ["NAME", "widget", 'x,"y" z', "sprocket"])
        self.assertEqual(names("--deleted", "only")[1:], [["*", "", "", "", "", "?"]])


class ImportedTables(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="korval-cli-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def write(self, name, text):
        with open(os.path.join(self.work, name), "w", newline="") as out:
            out.write(text)

    def test_list_gives_back_the_csv_that_was_imported(self):
        text = ("_deleted,NAME,COST,QTY,BORN,PAID\r\n"
                ",plain,12.50,3,2024-03-05,T\r\n"
                '*,"a, b",-0.25,-7,,F\r\n'
                ',"say ""hi""",74197.76,,1999-12-31,\r\n'
                ',"two\r\nlines",0.00,0,2000-02-29,?\r\n'
                ",  leading,,999,,T\r\n"
                ",caf\u00e9,1.05,1,2024-01-01,F\r\n")
        self.write("in.csv", text)
        korval_ok(self, "import", "in.csv", "out.dbf", "--fields",
                  "NAME C 12, COST N 9 2, QTY N 3, BORN D, PAID L", cwd=self.work)
        self.assertEqual(korval_ok(self, "list", "out.dbf", "--csv", cwd=self.work), text)

    def test_a_file_without_header_takes_the_fields_in_order(self):
        self.write("in.csv", "b,2\na,1\n")
        korval_ok(self, "import", "in.csv", "out.dbf", "--no-header", "-f", "K C 1, N N 1",
                  cwd=self.work)
        self.assertEqual(korval_ok(self, "list", "out.dbf", "--csv", "--deleted", "exclude",
                                   cwd=self.work), "K,N\r\nb,2\r\na,1\r\n")


class RebuildAndPack(unittest.TestCase):
    """reindex and pack on a table whose every third record is deleted."""

    def setUp(self):
        self.work = demo_directory(["/NL"])
        with open(os.path.join(self.work, "catalog.dbf"), "r+b") as data:
            header = data.read(12)
            start = int.from_bytes(header[8:10], "little")
            length = int.from_bytes(header[10:12], "little")
            for number in range(1, RECORDS + 1, 3):
                data.seek(start + (number - 1) * length)
                data.write(b"*")
        korval_ok(self, "index", "catalog.dbf", "desc+partno", "desc.dex", cwd=self.work)

    def tearDown(self):
        shutil.rmtree(self.work)

    def listing(self, *options):
        return korval_ok(self, "list", "catalog.dbf", "--csv", *options, cwd=self.work)

    def test_reindex_keeps_the_key_order(self):
        before = self.listing("-i", "desc.dex")
        korval_ok(self, "reindex", "catalog.dbf", "desc.dex", cwd=self.work)
        self.assertEqual(self.listing("-i", "desc.dex"), before)
        if not check_missing(self.work):
            check_report(self, self.work, "desc.dex", "catalog.dbf", 0)
        self.assertEqual(sorted(os.listdir(self.work)),
                         ["catalog.dbf", "catalog.dex", "desc.dex", "xdata1.dat"])

    def test_pack_keeps_the_live_records_and_rebuilds_every_index(self):
        live = self.listing("--deleted", "exclude")
        by_description = self.listing("-i", "desc.dex", "--deleted", "exclude")
        old = contents(self.work, ("catalog.dbf", "catalog.dex", "desc.dex"))
        korval_ok(self, "pack", "catalog.dbf", "-i", "catalog.dex", "-i", "desc.dex",
                  "--backup", "--quiet", cwd=self.work)
        self.assertEqual(self.listing("--deleted", "exclude"), live)
        self.assertEqual(self.listing("-i", "desc.dex", "--deleted", "exclude"), by_description)
        self.assertEqual(len(csv_rows(self.listing())) - 1, RECORDS - (RECORDS + 2) // 3)
        if not check_missing(self.work):
            for index in ("catalog.dex", "desc.dex"):
                check_report(self, self.work, index, "catalog.dbf", 0)
        backups = contents(self.work, [name + ".bak" for name in old])
        self.assertEqual(list(backups.values()), list(old.values()))
        self.assertEqual(len(os.listdir(self.work)), 7)


class Errors(unittest.TestCase):
    """Every failure: one line on standard error naming the file, exit status
    2, and no file left behind."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="korval-cli-")
        with open(os.path.join(self.work, "notes.txt"), "w") as notes:
            notes.write("NAME,COST\nthis is no table, nor an index\n" * 20)
        with open(os.path.join(self.work, "wide.csv"), "w") as wide:
            wide.write("NAME\nab\nabcd\nx\n")
        korval_ok(self, "import", "wide.csv", "t.dbf", "-f", "NAME C 4", "-q", cwd=self.work)
        korval_ok(self, "index", "t.dbf", "name", "t.dex", "-q", cwd=self.work)

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_each_failure_is_one_line_and_leaves_nothing(self):
        cases = [
            (["info", "missing.dbf"], "missing.dbf: opening the table: file not found"),
            (["list", "notes.txt"], "notes.txt: opening the table: not a dBASE table"),
            (["list", "t.dbf", "-i", "t.dbf"], "t.dbf: opening the index: not an index file"),
            (["list", "t.dbf", "-i", "t.dex", "--from", "abcde"], "longer than the index's"),
            (["index", "t.dbf", "upper(nope)", "n.dex"],
             "n.dex: creating the index on the key expression upper(nope): key expression "
             "rejected (status 240)"),
            (["index", "t.dbf", "name", "t.dex"], "t.dex: creating the index: file already"),
            (["import", "wide.csv", "n.dbf", "-f", "NAME C 3"],
             'wide.csv: reading row 3, column 1 (NAME): the value "abcd" does not fit'),
            (["import", "wide.csv", "n.dbf", "-f", "NAME C 3 x"], "--fields: reading the field"),
            (["import", "missing.csv", "n.dbf", "-f", "NAME C 3"], "missing.csv: opening the"),
            (["reindex", "notes.txt", "t.dex"], "not a dBASE table"),
            (["pack", "t.dbf", "-i", "t.dex", "-i", "t.dex"], "the index is named twice"),
            (["frobnicate"], "frobnicate"),
        ]
        before = contents(self.work)
        for args, expected in cases:
            with self.subTest(args):
                status, out, err = korval(*args, cwd=self.work)
                self.assertEqual(status, 2)
                self.assertTrue(err.startswith("korval: "), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(expected, err)
                self.assertEqual(contents(self.work), before)

    def test_keep_partial_keeps_the_rows_before_the_bad_one(self):
        status, _, err = korval("import", "wide.csv", "n.dbf", "-f", "NAME C 3", "--keep-partial",
                                cwd=self.work)
        self.assertEqual(status, 2)
        self.assertIn("does not fit", err)
        self.assertEqual(korval_ok(self, "list", "n.dbf", "--csv", "--deleted", "exclude",
                                   cwd=self.work), "NAME\r\nab\r\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
