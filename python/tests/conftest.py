"""Shared by the tests of the Python module: a scratch directory per test and
a small parts table with a field of every type the library writes."""
import datetime
import os

import pytest

import korval

PART_FIELDS = [
    korval.Field.text("PARTNO", 8),
    korval.Field.text("DESC", 20),
    korval.Field.number("COST", 8, 2),
    korval.Field.number("QTY", 4),
    korval.Field.date("ADDED"),
    korval.Field.logical("STOCKED"),
]

# Part numbers in mixed case (the index folds them), every type of value,
# and an empty value in every field that has one.
PARTS = [
    dict(PARTNO="p075", DESC="bracket", COST=12.5, QTY=4, ADDED=datetime.date(2024, 3, 5),
         STOCKED=True),
    dict(PARTNO="B100", DESC="bolt, zinc", COST=0.25, QTY=1200, ADDED=datetime.date(1999, 12, 31),
         STOCKED=False),
    dict(PARTNO="A7", DESC="", COST=None, QTY=None, ADDED=None, STOCKED=None),
    dict(PARTNO="b010", DESC="washer M8", COST=-3.75, QTY=0, ADDED=datetime.date(2000, 2, 29),
         STOCKED=True),
    dict(PARTNO="B100", DESC="bolt, second bin", COST=99999.99, QTY=-999,
         ADDED=datetime.date(1900, 1, 1), STOCKED=False),
]


@pytest.fixture(autouse=True)
def scratch(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def parts():
    """parts.dbf holding PARTS, open to read and write; closed after the test."""
    with korval.Table.create("parts.dbf", PART_FIELDS) as table:
        for part in PARTS:
            table.append(part)
        yield table


@pytest.fixture
def tool():
    """The korval command-line tool built beside the module."""
    path = os.environ.get("KORVAL_TOOL")
    if not path:
        pytest.skip("KORVAL_TOOL names no korval tool")
    return path
