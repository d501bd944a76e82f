"""Indexes: lookups by key, walks in key order, kept in step with changes,
checked, rebuilt and packed."""
import pytest

import korval
from conftest import PARTS


def partnos(records):
    return [rec["PARTNO"] for rec in records]


@pytest.fixture
def index(parts):
    with korval.Index.create(parts, "parts.dex", "upper(partno)") as made:
        yield made


def test_walks_and_lookups_in_key_order(index):
    assert len(index) == 5 and index.expression == "UPPER(PARTNO)" and index.key_length == 8
    assert partnos(index) == ["A7", "b010", "B100", "B100", "p075"]
    assert partnos(reversed(index)) == ["p075", "B100", "B100", "b010", "A7"]
    assert index.find("P075").recno == 1 and index.find("b100")["PARTNO"] == "B100"
    assert index.find("B") is None and "b100" in index and "B1" not in index
    assert sorted(rec.recno for rec in index.range("b100", "B100")) == [2, 5]
    assert partnos(index.range("B", "C")) == ["b010", "B100", "B100"]
    assert partnos(index.range(None, "a7")) == ["A7"]
    assert partnos(index.range("C")) == ["p075"]
    assert partnos(index.range("C", "B")) == []
    assert partnos(index.prefix("b1")) == ["B100", "B100"]
    assert partnos(index.prefix("B")) == ["b010", "B100", "B100"]
    assert partnos(index.prefix("")) == partnos(index)
    assert partnos(index.prefix("Q")) == [] and partnos(index.prefix("P075")) == ["p075"]
    assert index.key_of(index.table[3]) == "A7      "
    with pytest.raises(korval.Error) as raised:
        index.find("longer than eight")
    assert raised.value.status == 221


def test_changes_through_the_table_keep_the_index_in_step(parts, index):
    parts.append(PARTNO="a1")
    parts.update(1, PARTNO="C5")          # the key moves
    parts.update(2, DESC="same key")      # the key stays
    parts.delete(3)                       # deleted records keep their entries
    assert partnos(index) == ["a1", "A7", "b010", "B100", "B100", "C5"]
    assert index.find("a7").deleted and index.find("p075") is None
    report = index.check()
    assert report.sound and report and report.keys == 6 and report.first_fault == ""
    korval.pack(parts)                    # every index open on the table goes with it
    assert len(parts) == len(index) == 5 and index.check().sound
    assert partnos(index) == ["a1", "b010", "B100", "B100", "C5"]
    assert [parts[rec.recno]["PARTNO"] for rec in index] == partnos(index)


def test_an_index_left_closed_falls_behind_until_rebuilt(parts, index):
    index.close()
    parts.append(PARTNO="AAA")
    with korval.Index.open(parts, "parts.dex") as behind:
        report = behind.check()
        assert not report.sound and report.records_without_entry == 1
        behind.rebuild()
        assert behind.check().sound and behind.find("aaa").recno == 6


def test_pack_refuses_a_partial_list_and_keeps_backups(parts, index):
    with korval.Index.create(parts, "desc.dex", "desc") as second:
        with pytest.raises(ValueError):
            korval.pack(parts, index)
        parts.delete(1)
        korval.pack(parts, index, second, backup_suffix=".bak")
        assert len(parts) == 4 and len(second) == 4
    with korval.Table.open("parts.dbf.bak") as old:
        assert len(old) == 5 and old[1].deleted


def test_index_errors(parts):
    cases = [
        (lambda: korval.Index.open(parts, "missing.dex"), 2),
        (lambda: korval.Index.create(parts, "bad.dex", "upper(nope)"), 240),
    ]
    for call, status in cases:
        with pytest.raises(korval.Error) as raised:
            call()
        assert raised.value.status == status
    index = korval.Index.create(parts, "parts.dex", "partno")
    with pytest.raises(korval.Error) as raised:
        korval.Index.create(parts, "parts.dex", "partno")
    assert raised.value.status == 230
    parts.close()                         # closes the indexes opened on the table
    assert index.closed
    with pytest.raises(korval.Error):
        index.find("A7")
