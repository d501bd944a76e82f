"""The same records through the module, through `korval list --json` and
through dbfread; tables written here read by dbfread, and the other way."""
import datetime
import json
import subprocess

import dbf
import dbfread
import pandas

import korval
from conftest import PARTS


def as_json_values(values):
    return {name: value.isoformat() if isinstance(value, datetime.date) else value
            for name, value in values.items()}


def test_module_tool_and_dbfread_read_the_same_values(parts, tool):
    parts.delete(2)
    parts.close()
    listed = subprocess.run([tool, "list", "parts.dbf", "--json"], check=True,
                            capture_output=True, text=True).stdout.splitlines()
    from_tool = [json.loads(line) for line in listed]
    with korval.Table.open("parts.dbf") as table:
        from_module = [dict(rec.as_dict(), _deleted=rec.deleted) for rec in table]
        live = list(table.dicts())
    assert [as_json_values(values) for values in from_module] == from_tool
    # dbfread gives the live records only, as dicts does.
    assert live == [dict(values) for values in dbfread.DBF("parts.dbf")]
    assert live == [PARTS[k] for k in (0, 2, 3, 4)]


def test_a_table_written_here_reads_back_in_dbfread_and_pandas(parts):
    parts.append(PARTNO="NEW", DESC="caf\xe9", COST=1, ADDED=datetime.date(2024, 12, 24))
    parts.close()
    records = list(dbfread.DBF("parts.dbf", encoding="latin-1"))
    assert records[:5] == PARTS and records[5]["DESC"] == "caf\xe9"
    with korval.Table.open("parts.dbf") as table:
        frame = table.to_pandas()
    peer = pandas.DataFrame(iter(dbfread.DBF("parts.dbf", encoding="latin-1")))
    assert list(frame.index) == [1, 2, 3, 4, 5, 6]
    assert rows_of(frame) == rows_of(peer) == records


def rows_of(frame):
    """The rows of a frame as dicts, empty values None and dates datetime.date."""
    def plain(value):
        if pandas.isna(value):
            return None
        return value.date() if isinstance(value, pandas.Timestamp) else value
    return [{name: plain(value) for name, value in row.items()}
            for row in frame.to_dict("records")]


def test_a_table_another_program_wrote_reads_here():
    other = dbf.Table("other.dbf", "NAME C(10); PRICE N(8,2); WHEN D; OK L", dbf_type="db3")
    other.open(dbf.READ_WRITE)
    other.append(("widget", 2.5, datetime.date(2020, 5, 17), True))
    other.append(("", None, None, None))
    other.close()
    with korval.Table.open("other.dbf") as table:
        assert [rec.as_dict() for rec in table] == [
            {"NAME": "widget", "PRICE": 2.5, "WHEN": datetime.date(2020, 5, 17), "OK": True},
            {"NAME": "", "PRICE": None, "WHEN": None, "OK": None},
        ]
