"""Columns for numpy and pandas, and several threads reading at once."""
import datetime
import threading

import numpy
import pandas
import pytest

import korval
from conftest import PARTS


def test_to_numpy_gives_typed_arrays_with_empty_values_marked(parts):
    columns = parts.to_numpy()
    assert list(columns) == ["PARTNO", "DESC", "COST", "QTY", "ADDED", "STOCKED"]
    assert columns["PARTNO"].dtype == numpy.dtype("<U8")
    assert list(columns["DESC"]) == [part["DESC"] for part in PARTS]
    numpy.testing.assert_array_equal(columns["COST"], [12.5, 0.25, numpy.nan, -3.75, 99999.99])
    assert columns["QTY"].dtype == numpy.int64
    assert columns["QTY"].tolist() == [part["QTY"] for part in PARTS]  # masked -> None
    assert columns["ADDED"].dtype == numpy.dtype("M8[D]") and numpy.isnat(columns["ADDED"][2])
    assert columns["ADDED"][0] == numpy.datetime64("2024-03-05")
    assert columns["STOCKED"].tolist() == [part["STOCKED"] for part in PARTS]
    only = parts.to_numpy(["qty", 0])
    assert list(only) == ["QTY", "PARTNO"]
    assert not isinstance(only["QTY"], numpy.ma.MaskedArray) or only["QTY"].mask.any()


def test_deleted_records_are_left_out_unless_asked_for(parts):
    parts.delete(2)
    assert parts.to_numpy(["PARTNO"])["PARTNO"].tolist() == ["p075", "A7", "b010", "B100"]
    assert parts.to_numpy(["PARTNO"], deleted="only")["PARTNO"].tolist() == ["B100"]
    every = parts.to_numpy(["QTY"], deleted="include")
    assert every["_deleted"].tolist() == [False, True, False, False, False]
    assert list(parts.to_pandas(["PARTNO"]).index) == [1, 3, 4, 5]
    with pytest.raises(ValueError):
        parts.to_numpy(deleted="maybe")


def test_to_pandas_types(parts):
    frame = parts.to_pandas()
    assert frame.index.name == "recno"
    assert dict(frame.dtypes.astype(str)) == {
        "PARTNO": "object", "DESC": "object", "COST": "float64", "QTY": "Int64",
        "ADDED": "datetime64[ns]", "STOCKED": "boolean"}
    assert frame.loc[3, "QTY"] is pandas.NA and pandas.isna(frame.loc[3, "ADDED"])
    full = parts.to_pandas(deleted="exclude").iloc[[0, 1, 3, 4]]
    assert full["QTY"].astype("int64").tolist() == [4, 1200, 0, -999]


def test_columns_of_values_other_writers_store(parts):
    parts.append(ADDED=datetime.date(1, 1, 1))               # beyond datetime64[ns]
    qty = parts.fields[3]
    image = bytearray(parts[1].raw)
    image[qty.offset:qty.offset + qty.length] = b" 2.5"      # a fraction in N 4 0
    parts.close()
    with open("parts.dbf", "r+b") as file:
        file.seek(int.from_bytes(file.read(12)[8:10], "little"))
        file.write(image)
    with korval.Table.open("parts.dbf") as table:
        assert table[1]["QTY"] == 2.5
        column = table.to_numpy(["QTY"])["QTY"]
        assert column.dtype == numpy.float64 and column[0] == 2.5 and numpy.isnan(column[2])
        added = table.to_pandas(["ADDED"])["ADDED"]
        assert added.dtype == object and added.iloc[-1] == datetime.date(1, 1, 1)
        assert added.iloc[2] is None


def test_threads_reading_at_once_get_what_one_thread_gets(parts):
    for k in range(2000):
        parts.append(PARTNO=f"T{k}", COST=k / 4, QTY=k % 1000)
    expected = parts.to_pandas()
    expected_dicts = pandas.DataFrame(parts.dicts())
    frames, dict_frames, failures = [], [], []

    def read():
        try:
            for _ in range(5):
                frames.append(parts.to_pandas())
                dict_frames.append(pandas.DataFrame(parts.dicts()))
        except Exception as error:  # reported below, in the main thread
            failures.append(error)

    threads = [threading.Thread(target=read) for _ in range(4)]
    for thread in threads:
        thread.start()
    for k in range(50):
        parts.update(1, DESC=f"pass {k % 2}")    # writes between the reads
    for thread in threads:
        thread.join()
    assert not failures
    assert len(frames) == len(dict_frames) == 20
    for frame in frames:
        assert frame.drop(columns="DESC").equals(expected.drop(columns="DESC"))
    for frame in dict_frames:
        assert frame.drop(columns="DESC").equals(expected_dicts.drop(columns="DESC"))
