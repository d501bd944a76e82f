"""Tables and records: values both ways, record numbers, changes, refusals."""
import datetime
import decimal
import pickle

import pytest

import korval
from conftest import PART_FIELDS, PARTS


def test_records_read_back_as_written_with_empty_values_as_none(parts):
    assert len(parts) == len(PARTS)
    assert [rec.as_dict() for rec in parts] == PARTS
    assert [rec.recno for rec in parts] == [1, 2, 3, 4, 5]
    assert parts[-1].as_dict() == PARTS[-1] and parts[1].recno == 1
    rec = parts[1]
    assert rec["partno"] == rec["PARTNO"] == rec[0] == "p075"
    assert list(rec) == rec.keys() == [field.name for field in PART_FIELDS]
    assert type(rec["QTY"]) is int and type(rec["COST"]) is float
    assert rec.get("NOPE", "none") == "none" and "desc" in rec and "NOPE" not in rec
    for missing in (0, 6, -6):
        with pytest.raises(IndexError):
            parts[missing]
    with pytest.raises(KeyError):
        rec["NOPE"]


def test_a_closed_table_keeps_its_records_and_refuses_use(parts):
    parts.close()
    assert parts.closed
    with pytest.raises(korval.Error) as raised:
        len(parts)
    assert raised.value.status == 222
    parts.close()  # nothing to do
    with korval.Table.open("parts.dbf") as table:
        assert table.read_only and [rec.as_dict() for rec in table] == PARTS
        assert table.fields[2] == korval.Field("COST", "N", 8, 2) and table.fields[2].offset == 29


@pytest.mark.parametrize("field, value, stored", [
    ("COST", 12, 12.0),
    ("COST", 0.125, 0.13),                      # rounded half away from zero
    ("COST", decimal.Decimal("7.35"), 7.35),
    ("QTY", True, TypeError),
    ("QTY", "12", TypeError),
    ("QTY", 12345, korval.Error),               # more digits than the field holds
    ("QTY", 10**30, korval.Error),
    ("COST", float("nan"), korval.Error),
    ("ADDED", datetime.datetime(2024, 1, 2), datetime.date(2024, 1, 2)),
    ("ADDED", datetime.datetime(2024, 1, 2, 13, 5), korval.Error),
    ("ADDED", "2024-01-02", TypeError),
    ("STOCKED", 1, TypeError),
    ("DESC", "x" * 21, korval.Error),
    ("DESC", "fits" + " " * 30, "fits"),        # blanks beyond the field are no loss
    ("DESC", b"caf\xe9", "caf\xe9"),            # bytes go in as they are
    ("DESC", "\u20ac", UnicodeEncodeError),     # one byte per character
    ("PARTNO", None, ""),
])
def test_values_written_read_back_or_are_refused(parts, field, value, stored):
    rec = parts[2]
    before = rec.raw
    if isinstance(stored, type) and issubclass(stored, Exception):
        with pytest.raises(stored):
            rec[field] = value
        assert rec.raw == before, "a refused value leaves the field as it was"
    else:
        rec[field] = value
        assert rec[field] == stored


def test_append_update_delete_and_undelete_change_the_file(parts):
    n = parts.append(PARTNO="Z1", COST=1.5)
    assert n == 6 and parts[6]["PARTNO"] == "Z1" and parts[6]["QTY"] is None
    parts.update(2, {"QTY": 7}, DESC="moved")    # only the fields named
    assert parts[2].as_dict() == dict(PARTS[1], QTY=7, DESC="moved")
    rec = parts.record(PARTNO="Y")
    assert rec.update({"STOCKED": True}, QTY=3) is rec and rec["QTY"] == 3
    parts.update(3, rec)                          # a Record is written whole
    assert parts[3] == rec and parts[3].recno == 3
    parts.delete(4)
    assert parts[4].deleted and not parts[5].deleted
    parts.undelete(4)
    assert not parts[4].deleted
    parts.delete(-1)
    assert [rec.recno for rec in parts if rec.deleted] == [6]
    parts.close()
    with korval.Table.open("parts.dbf") as table:
        assert len(table) == 6 and table[6].deleted and table[2]["DESC"] == "moved"


def test_iteration_sees_changes_made_through_the_table_while_it_walks(parts):
    seen = []
    for rec in parts:
        seen.append(rec["QTY"])
        if rec.recno < len(parts):
            parts.update(rec.recno + 1, QTY=rec.recno * 100)
    assert seen == [4, 100, 200, 300, 400]


def test_refusals_carry_status_text_and_file(parts):
    cases = [
        (lambda: korval.Table.open("missing.dbf"), 2, "missing.dbf"),
        (lambda: korval.Table.create("parts.dbf", PART_FIELDS), 230, "parts.dbf"),
        (lambda: korval.Table.create("bad.dbf", [("N", "N", 3, 3)]), 245, "bad.dbf"),
    ]
    for call, status, filename in cases:
        with pytest.raises(korval.Error) as raised:
            call()
        error = raised.value
        assert isinstance(error, OSError)
        assert (error.status, error.errno, error.filename) == (status, status, filename)
        assert error.strerror and str(error).startswith(f"{filename}: ")
        assert f"(status {status})" in str(error)
        copy = pickle.loads(pickle.dumps(error))
        assert (copy.status, str(copy)) == (status, str(error))
    parts.close()
    with korval.Table.open("parts.dbf") as table:
        with pytest.raises(korval.Error) as raised:
            table.append(PARTNO="X")
        assert raised.value.status == 5
    with pytest.raises(ValueError):
        korval.Table.open("parts.dbf", "w")


def test_fields_of_a_new_table_may_be_tuples():
    with korval.Table.create("t.dbf", [("NAME", "C", 10), ("PRICE", "N", 9, 3)]) as table:
        assert table.fields == [korval.Field.text("NAME", 10), korval.Field.number("PRICE", 9, 3)]
        table.append(NAME="a", PRICE=2.5)
        assert table[1].as_dict() == {"NAME": "a", "PRICE": 2.5}


def test_one_writer_at_a_time_beside_readers(parts):
    with pytest.raises(korval.Error) as raised:
        korval.Table.open("parts.dbf", "r+")
    assert raised.value.status == 32 and raised.value.strerror == "file in use by another program"
    parts.flush()
    with korval.Table.open("parts.dbf") as reader:
        assert [rec.as_dict() for rec in reader] == PARTS
