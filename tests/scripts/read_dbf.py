#!/usr/bin/python3
"""Prints what an independent dBASE reader (dbfread) sees in a data file.

Usage: read_dbf.py FILE

Output, one item per line:
  VERSION <version byte>
  DATE <update date as YYYY-MM-DD, or NONE>
  RECORDS <record count of the header>
  FIELD <name> <type> <length> <decimals>      (in field order)
  LIVE <value>|<value>|...                     (records not marked deleted, in file order)
  DELETED <value>|<value>|...                  (records marked deleted, in file order)
Character values lose their trailing blanks; numeric values are printed with
the field's number of decimals; an empty numeric field prints NULL.
"""
import sys

from dbfread import DBF


def show(value, field):
    if value is None:
        return "NULL"
    if field.type == "N":
        if field.decimal_count:
            return f"{value:.{field.decimal_count}f}"
        return str(int(value))
    return str(value)


def main(path):
    table = DBF(path, load=False, char_decode_errors="strict")
    print("VERSION", table.header.dbversion)
    print("DATE", table.date.isoformat() if table.date else "NONE")
    print("RECORDS", table.header.numrecords)
    for field in table.fields:
        print("FIELD", field.name, field.type, field.length, field.decimal_count)
    for kind, records in (("LIVE", table.records), ("DELETED", table.deleted)):
        for record in records:
            print(kind, "|".join(show(record[f.name], f) for f in table.fields))


if __name__ == "__main__":
    main(sys.argv[1])
