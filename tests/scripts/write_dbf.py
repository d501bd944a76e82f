#!/usr/bin/python3
"""Writes a small table with an independent writer (python dbf).

Usage: write_dbf.py FILE [TYPE]

TYPE is the writer's table type: db3 (dBASE III, the default) or vfp, whose
header reserves a 263-byte area after the field descriptors.

Prints what it wrote, one item per line:
  FIELD <name> <type> <length> <decimals>      (in field order)
  RECORD <"*" if deleted, else "-"> <value>|<value>|...
Character values are printed without trailing blanks, numeric values with
the field's number of decimals.
"""
import sys

import dbf

FIELDS = [("NAME", "C", 12, 0), ("QTY", "N", 5, 0), ("PRICE", "N", 9, 2), ("CODE", "C", 3, 0)]
RECORDS = [
    ("widget", 12, 3.5, "AB"),
    ("gadget two", -7, 1234.25, "X"),
    ("", 0, 0.0, ""),
    ("sprocket", 99999, -999.99, "ZZZ"),
    ("last one", 5, 0.05, "Q"),
]
DELETED = {1}


def field_layout(name, kind, length, decimals):
    if kind == "N":
        return f"{name} N({length},{decimals})"
    return f"{name} C({length})"


def show(value, kind, decimals):
    if kind == "N":
        return f"{value:.{decimals}f}" if decimals else str(int(value))
    return value.rstrip()


def main(path, table_type="db3"):
    table = dbf.Table(path, "; ".join(field_layout(*f) for f in FIELDS), dbf_type=table_type)
    table.open(dbf.READ_WRITE)
    for values in RECORDS:
        table.append(values)
    for position in DELETED:
        with table[position] as record:
            dbf.delete(record)
    table.close()
    for name, kind, length, decimals in FIELDS:
        print("FIELD", name, kind, length, decimals)
    for position, values in enumerate(RECORDS):
        flag = "*" if position in DELETED else "-"
        shown = "|".join(show(v, f[1], f[3]) for v, f in zip(values, FIELDS))
        print("RECORD", flag, shown)


if __name__ == "__main__":
    main(*sys.argv[1:3])
