"""Tables (.dbf) and indexes (.dex) of the KORVAL table library.

    import korval

    with korval.Table.open("catalog.dbf", "r+") as table:
        index = korval.Index.open(table, "catalog.dex")      # upper(partno)
        n = table.append(PARTNO="P075", DESC="bracket", COST=12.5)
        rec = index.find("p075")                              # padded and folded
        table.update(rec.recno, COST=13)                      # the index follows
        for rec in index.prefix("P0"):                        # key order
            print(rec["PARTNO"], rec["COST"])
        frame = table.to_pandas()                             # no object per value read

Every call into the library holds one lock of the module's own (the
library's state is process-wide): Python threads may share tables, and long
work (to_numpy, to_pandas, Index.create, rebuild, check, pack) runs with the
GIL released. Failures raise korval.Error, an OSError carrying the library's
status and its text.
"""

import itertools

from ._error import Error
from ._korval import CheckReport, Field, Index, Record, Table, pack

__all__ = ["CheckReport", "Error", "Field", "Index", "Record", "Table", "pack"]

# numpy's datetime64[ns], which pandas holds dates in, reaches these days.
_NANOSECOND_DAYS = ("1677-09-22", "2262-04-11")


def _columns(table, fields, deleted, text_as_bytes=False):
    """(name, kind, data, mask) per column, cut to the rows filled, and the record numbers."""
    columns, numbers, rows = table._scan(None if fields is None else list(fields), deleted,
                                         text_as_bytes)
    cut = []
    for name, kind, data, mask in columns:
        if kind == "float" and data.dtype.kind == "i":
            # A field without decimals turned out to hold fractions: its
            # integers were rewritten as doubles in place.
            data = data.view("f8")
        if rows != len(data):
            data = data[:rows].copy()
            mask = None if mask is None else mask[:rows].copy()
        cut.append((name, kind, data, mask))
    return cut, numbers[:rows]


def _to_numpy(self, fields=None, deleted="exclude"):
    """The table's fields as a dict of numpy arrays, read in large blocks with the GIL released.

    fields: names (any letter case) or positions of the fields to read, all
    of them when None. deleted: "exclude" (the default) leaves the records
    marked deleted out, "include" reads them too and adds a bool array
    "_deleted", "only" reads only them.

    Arrays by field type, with no Python object per value:
      C (and letters of other programs)  numpy unicode strings ("<U{length}"),
                                         trailing blanks removed, "" when blank
      N, F with decimals, or wider
      than 18 digits                     float64, NaN when empty
      N without decimals                 int64 (float64 when another writer
                                         stored fractions there)
      D                                  datetime64[D], NaT when empty
      L                                  bool
    An int64 or bool array with empty values is a numpy.ma.MaskedArray whose
    mask marks them; without empty values it is a plain array.
    """
    import numpy

    result = {}
    for name, kind, data, mask in _columns(self, fields, deleted)[0]:
        if mask is not None and mask.any():
            data = numpy.ma.MaskedArray(data, mask)
        result[name] = data
    return result


def _to_pandas(self, fields=None, deleted="exclude"):
    """The table as a pandas.DataFrame, indexed by record number ("recno").

    Reads as to_numpy does (same fields and deleted choices), then gives
    pandas' types: text as str objects, numbers as float64 (NaN empty) or
    int64 ("Int64" when some are empty), dates as datetime64[ns] (NaT empty;
    datetime.date objects when a date lies outside the years 1678 to 2261,
    which nanoseconds cannot hold), logicals as bool ("boolean" when some are
    empty). frame.reset_index(drop=True) numbers the rows from 0 instead.
    """
    import numpy
    import pandas

    columns, numbers = _columns(self, fields, deleted, text_as_bytes=True)
    frame = {}
    for name, kind, data, mask in columns:
        empty = mask is not None and mask.any()
        if kind == "text":
            data = Table._text_objects(data)
        elif kind == "int" and empty:
            data = pandas.arrays.IntegerArray(data, mask)
        elif kind == "bool" and empty:
            data = pandas.arrays.BooleanArray(data, mask)
        elif kind == "date":
            known = data[~numpy.isnat(data)]
            low, high = (numpy.datetime64(day, "D") for day in _NANOSECOND_DAYS)
            if known.size == 0 or (known.min() >= low and known.max() <= high):
                data = data.astype("M8[ns]")
            else:
                data = numpy.array([None if numpy.isnat(day) else day.item() for day in data],
                                   dtype=object)
        frame[name] = data
    # Each column stays a block of its own: no copy into blocks of one type.
    return pandas.DataFrame(frame, index=pandas.Index(numbers, name="recno"), copy=False)


Table.to_numpy = _to_numpy
Table.to_pandas = _to_pandas


def _dicts(self, deleted="exclude"):
    """The records as dicts of field name to value, in record order, the way dbfread gives them.

    deleted: "exclude" (the default) leaves out the records marked deleted,
    "include" gives them too, "only" gives only them. Reads a block of records
    at a time; changes made while the walk goes on may not be seen.
    """
    return itertools.chain.from_iterable(self._dict_blocks(deleted))


Table.dicts = _dicts
