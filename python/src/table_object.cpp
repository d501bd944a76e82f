// korval.Table: opening and creating tables, records by number and in
// record order, and the changes that keep open indexes in step.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library_access.h"
#include "objects.h"

namespace korval::python {
namespace {

// Records read ahead per block in record order.
constexpr std::size_t kBlockBytes = 256 * 1024;

// Only the exact strings "r" and "r+" are accepted, so "rb" or "w" raise ValueError quoting the
// text given.
OpenMode ModeOf(const std::string& mode) {
  if (mode == "r") return OpenMode::ReadOnly;
  if (mode == "r+") return OpenMode::ReadWrite;
  throw py::value_error("mode is \"r\" (read only) or \"r+\" (read and write), not \"" + mode +
                        "\"");
}

// A Field is taken as is. Otherwise the spec must be a sequence of 3 or 4 items, and decimals is 0
// when the fourth is absent: ("COST", "N", 8) gives decimals 0. Only the type's length is checked
// here.
Field FieldOf(py::handle spec) {
  if (py::isinstance<Field>(spec)) return spec.cast<Field>();
  const auto parts = spec.cast<py::sequence>();
  if (parts.size() < 3 || parts.size() > 4) {
    throw py::value_error("a field is a korval.Field or (name, type, length[, decimals])");
  }
  const auto type = parts[1].cast<std::string>();
  if (type.size() != 1) throw py::value_error("a field's type is one letter, not \"" + type + "\"");
  return Field{parts[0].cast<std::string>(), type[0], parts[2].cast<int>(),
               parts.size() == 4 ? parts[3].cast<int>() : 0};
}

// The record number n names: 1 to len(table), or from the end when negative.
RecordNumber Numbered(Table& table, py::ssize_t n) {
  // A negative n counts back from the end: with 5 records, -1 becomes 5 and -5 becomes 1, while -6
  // becomes 0 and is refused. The message shows the adjusted number (0), not the -6 passed in.
  const auto count = static_cast<py::ssize_t>(table.size());
  if (n < 0) n += count + 1;
  if (n < 1 || n > count) {
    throw py::index_error("no record " + std::to_string(n) + "; the table has " +
                          std::to_string(count) + " (numbered from 1)");
  }
  return static_cast<RecordNumber>(n);
}

// Reads records of a table in record order a block at a time.
class BlockReader {
 public:
  // Reads the block from next() on; false past the last record.
  bool fill(Table& table) {
    // The count is read on each fill, so records appended since the last block are still reached.
    const auto count = static_cast<RecordNumber>(table.size());
    if (next_ > count) return false;
    const std::size_t length = table.record_length();
    // The scratch record is replaced whenever its size differs from the table's record length, so
    // take() always copies exactly one record's bytes into it.
    if (scratch_.bytes().size() != length) scratch_ = table.record();
    // At least one record per block, even when a record is longer than kBlockBytes. With 40-byte
    // records, 262144 / 40 gives 6553 records.
    const std::size_t wanted = std::max<std::size_t>(1, kBlockBytes / length);
    // The block is clamped to the records left: next_ = 6500 with 7000 records gives 501.
    inBlock_ = std::min(wanted, static_cast<std::size_t>(count - next_ + 1));
    block_.resize(inBlock_ * length);
    table.read_block(next_, inBlock_, block_);
    // first_ anchors in_block() and take() to the block just read, since next_ will move on.
    first_ = next_;
    return true;
  }
  // This is false before the first fill, because inBlock_ starts at 0.
  bool in_block() const { return next_ < first_ + static_cast<RecordNumber>(inBlock_); }
  RecordNumber next() const { return next_; }
  // The record next() names, from the block; moves on to the one after it.
  const Record& take() {
    const std::size_t length = scratch_.bytes().size();
    // The offset is relative to the block start: next_ = first_ + 2 with 40-byte records copies
    // from byte 80.
    const auto at = static_cast<std::size_t>(next_ - first_) * length;
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(at), length,
                scratch_.mutable_bytes().begin());
    ++next_;
    // The reference is to scratch_, which the next take() overwrites, so callers must use or copy
    // it first.
    return scratch_;
  }

 private:
  // The number of the record take() returns next; it also tells fill() where to start reading.
  RecordNumber next_ = 1;
  RecordNumber first_ = 1;
  // The number of records held in block_, which may be fewer than kBlockBytes allows at the
  // table's end.
  std::size_t inBlock_ = 0;
  std::vector<std::uint8_t> block_;
  Record scratch_;
};

// Record order as Record objects; a change made through the table makes it
// read its block again, so every record is as it is when it is reached.
class TableIterator {
 public:
  // Holding the Python table object keeps the TableObject that owner_ points to alive for as long
  // as the iterator lives.
  explicit TableIterator(py::object table)
      : table_(std::move(table)), owner_(&table_.cast<TableObject&>()) {}

  RecordObject next() {
    LibraryLock lock;
    // On a closed table, open_table raises Error, so iteration fails rather than just stopping.
    Table& table = owner_->open_table("read");
    // changes_ differs from the owner's counter after any append, update, delete, undelete or
    // close. The refill then starts at next_, so records already given are not repeated and later
    // ones are read as they now are.
    if (!reader_.in_block() || changes_ != owner_->changes) {
      if (!reader_.fill(table)) throw py::stop_iteration();
      changes_ = owner_->changes;
    }
    // The number is taken before take() advances next_.
    const RecordNumber number = reader_.next();
    return owner_->make_record(reader_.take(), number);
  }

 private:
  py::object table_;
  TableObject* owner_;
  std::uint64_t changes_ = 0;
  BlockReader reader_;
};

// Record order as dicts, a list of them per block (Table.dicts chains them).
class DictBlocks {
 public:
  DictBlocks(py::object table, Deleted deleted)
      : table_(std::move(table)), owner_(&table_.cast<TableObject&>()), deleted_(deleted) {}

  py::list next() {
    LibraryLock lock;
    Table& table = owner_->open_table("read");
    py::list dicts;
    // The loop reads on until some record passes the filter, so a block whose records are all
    // filtered out never yields an empty list. The change counter is not consulted: each block
    // shows the table as it was when that block was read.
    while (PyList_GET_SIZE(dicts.ptr()) == 0) {
      if (!reader_.fill(table)) throw py::stop_iteration();
      while (reader_.in_block()) {
        const Record& record = reader_.take();
        // Records are filtered one at a time by deleted_; each kept one becomes a dict of values
        // shaped by the table's fields.
        if (Wanted(deleted_, record)) dicts.append(ValuesOf(record, *owner_->shape));
      }
    }
    return dicts;
  }

 private:
  py::object table_;
  TableObject* owner_;
  Deleted deleted_;
  BlockReader reader_;
};

}  // namespace

// There is nothing to do once closed. Otherwise the reset closes the table through the library, so
// the lock is held.
TableObject::~TableObject() {
  if (!table) return;
  LibraryLock lock;
  table.reset();  // closes, headers written; a failure has no one to tell
}

Table& TableObject::open_table(const char* action) {
  // action names the attempted operation in the error. The returned reference is only valid while
  // the table stays open.
  if (!table) throw Error(Status::SlotNotInUse, {}, action, "the table is closed");
  return *table;
}

void TableObject::close() {
  if (!table) return;
  LibraryLock lock;
  // The table is moved out and the member reset before closing, so the object reads as closed even
  // if closing.close() throws, and a second close() returns early.
  Table closing = std::move(*table);
  table.reset();
  // The counter is bumped as with every other change made through the table.
  ++changes;
  closing.close();
}

void DefineTable(py::module_& module) {
  py::class_<Field>(module, "Field",
                    R"doc(One field of a table: name, type letter, length, decimals and offset.

The factories make the four types the library writes as values:
Field.text("PARTNO", 8), Field.number("COST", 8, 2), Field.date("ADDED"),
Field.logical("STOCKED"). Tables of other programs may have other type
letters, whose bytes are read as text.)doc")
      .def(py::init([](std::string name, std::string type, int length, int decimals) {
             // Only the type string's length is checked here. Names, lengths and decimals are not
             // checked.
             if (type.size() != 1) throw py::value_error("a field's type is one letter");
             return Field{std::move(name), type[0], length, decimals};
           }),
           py::arg("name"), py::arg("type"), py::arg("length"), py::arg("decimals") = 0)
      .def_static("text", &Field::text, py::arg("name"), py::arg("length"),
                  "A text field (C) of length characters, 1 to 255.")
      .def_static("number", &Field::number, py::arg("name"), py::arg("length"),
                  py::arg("decimals") = 0,
                  "A number field (N): length characters with decimals digits after the \".\".")
      .def_static("date", &Field::date, py::arg("name"), "A date field (D, YYYYMMDD).")
      .def_static("logical", &Field::logical, py::arg("name"), "A logical field (L).")
      .def_readonly("name", &Field::name, "1 to 10 characters.")
      .def_property_readonly(
          "type", [](const Field& field) { return std::string(1, field.type); },
          "\"C\" text, \"N\" number, \"D\" date, \"L\" logical, or another program's letter.")
      .def_readonly("length", &Field::length, "Bytes in the record, 1 to 255.")
      .def_readonly("decimals", &Field::decimals, "Digits after the \".\" of a number.")
      .def_readonly("offset", &Field::offset,
                    "First byte in the record image (byte 0 is the delete mark); 0 until read "
                    "from a table.")
      // Fields are alike by what they describe; the offset is where one lies.
      .def("__eq__",
           [](const Field& field, const Field& other) {
             // The offset is ignored, so Field.text("A", 8) equals the same field read back from a
             // table, whose offset is set.
             return field.name == other.name && field.type == other.type &&
                    field.length == other.length && field.decimals == other.decimals;
           })
      .def("__eq__", [](const Field&, py::handle) { return false; })
      .def("__repr__", [](const Field& field) {
        // The name goes through Python's repr for quoting. Decimals appear only when nonzero, e.g.
        // Field('COST', 'N', 8, 2) but Field('PARTNO', 'C', 8).
        std::string text = "Field(" + std::string(py::repr(py::str(field.name))) + ", '" +
                           field.type + "', " + std::to_string(field.length);
        if (field.decimals != 0) text += ", " + std::to_string(field.decimals);
        return text + ")";
      });

  // Both iterator types return themselves from __iter__, so a for loop can consume them directly.
  py::class_<TableIterator>(module, "_TableIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &TableIterator::next);
  py::class_<DictBlocks>(module, "_DictBlocks")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &DictBlocks::next);

  py::class_<TableObject> table(module, "Table", R"doc(An open data file (.dbf).

Table.open(path, mode="r") opens a table to read, mode="r+" to read and
write; Table.create(path, fields) makes a new one, open to read and write.
A table is a context manager: leaving the with block closes it (after the
indexes opened on it), which writes the header with the record count.

Records are numbered from 1: table[1] is the first, table[-1] the last,
len(table) counts them, deleted ones included, and iterating a table gives
every record in record order (Record.deleted tells which are marked).

Values are Python objects: text fields (C) as str with trailing blanks
removed, numbers (N, F) as int when the field has no decimals and as float
when it has, dates (D) as datetime.date, logicals (L) as bool; an empty
number, date or logical is None. Text is read one byte to one character
(Latin-1), so any bytes read back unchanged when written again.

append, update, delete and undelete keep every index opened on the table in
step: a changed key moves its entry.)doc");
  table
      .def_static(
          "open",
          [](const std::filesystem::path& path, const std::string& mode) {
            // The mode is parsed before the lock is taken, so a bad mode raises ValueError without
            // calling into the library.
            const OpenMode openMode = ModeOf(mode);
            auto made = std::make_unique<TableObject>();
            LibraryLock lock;
            // table is engaged only if open succeeds. If open throws, made is destroyed with table
            // empty and its destructor returns early.
            made->table.emplace(Table::open(TheLibrary(), path.string(), openMode));
            // The shape is computed once here. fields and field_names read it without the lock and
            // still answer after close.
            made->shape = Shape::Of(*made->table);
            return made;
          },
          py::arg("path"), py::arg("mode") = "r",
          R"doc(Opens an existing data file, to read ("r") or to read and write ("r+").)doc")
      .def_static(
          "create",
          [](const std::filesystem::path& path, const py::sequence& specs) {
            std::vector<Field> fields;
            // Every spec is converted before the lock is taken and the file created, so a
            // malformed spec raises before any file is made.
            for (py::handle spec : specs) fields.push_back(FieldOf(spec));
            auto made = std::make_unique<TableObject>();
            LibraryLock lock;
            made->table.emplace(Table::create(TheLibrary(), path.string(), fields));
            made->shape = Shape::Of(*made->table);
            return made;
          },
          py::arg("path"), py::arg("fields"),
          R"doc(Creates the data file (korval.Error 230 when it exists) and opens it to read and write.

fields: korval.Field objects or (name, type, length[, decimals]) tuples.
Names are 1 to 10 characters, distinct in any letter case; a number field
needs fewer decimals than its length, a date field length 8, a logical
field length 1 (korval.Error 245). A file the creation left half-written
is removed.)doc")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](TableObject& self, py::handle, py::handle, py::handle) {
             // Returning False lets an exception raised inside the with block propagate after the
             // table is closed.
             self.close();
             return false;
           })
      .def("close", &TableObject::close,
           "Closes the indexes opened on this table, then the table, writing the header. "
           "Closing a closed table does nothing.")
      .def_property_readonly("closed", [](const TableObject& self) { return !self.table; })
      .def_property_readonly(
          "path",
          [](TableObject& self) {
            LibraryLock lock;
            // Like the other properties that take the lock, this raises Error once the table is
            // closed.
            return self.open_table("path").path();
          },
          "The path the table was opened by.")
      .def_property_readonly(
          "read_only",
          [](TableObject& self) {
            LibraryLock lock;
            return self.open_table("read_only").read_only();
          },
          "True when the table was opened with mode \"r\".")
      .def_property_readonly(
          "fields", [](const TableObject& self) { return self.shape->fields; },
          "The fields, in record order (korval.Field).")
      .def_property_readonly(
          "field_names", [](const TableObject& self) { return py::list(self.shape->names); },
          "The field names, in record order.")
      .def_property_readonly(
          "record_length",
          [](TableObject& self) {
            LibraryLock lock;
            return self.open_table("record_length").record_length();
          },
          "Bytes of a record image, delete mark included.")
      .def(
          "__len__",
          [](TableObject& self) {
            LibraryLock lock;
            return self.open_table("count records").size();
          },
          "The number of records, deleted ones included.")
      .def(
          "__getitem__",
          [](TableObject& self, py::ssize_t n) {
            LibraryLock lock;
            Table& table = self.open_table("read");
            // The number is checked against the current count before reading, so an out-of-range n
            // raises IndexError instead of reaching read().
            const RecordNumber number = Numbered(table, n);
            return self.make_record(table.read(number), number);
          },
          py::arg("n"),
          "Record n: 1 is the first, -1 the last; deleted or not. IndexError outside the table.")
      .def(
          "__iter__", [](py::object self) { return TableIterator(self); },
          "Every record in record order, deleted ones included.")
      .def(
          "_dict_blocks",
          [](py::object self, const std::string& deleted) {
            // The string is converted up front; the iterator keeps the table object alive.
            return DictBlocks(std::move(self), DeletedOf(deleted));
          },
          py::arg("deleted") = "exclude", "Lists of records as dicts, a block at a time (dicts).")
      .def(
          "record",
          [](TableObject& self, py::object values, const py::kwargs& more) {
            // With no base record the result is blank apart from the values given. Number 0 is one
            // that Numbered never yields for a stored record.
            return self.make_record(RecordFromValues(self, values, more, nullptr), 0);
          },
          py::arg("values") = py::none(),
          "A new record of this table: blank, with the values of a mapping and of keywords set.")
      .def(
          "append",
          [](TableObject& self, py::object values, const py::kwargs& more) {
            // Python values are converted before the lock is taken.
            const Record record = RecordFromValues(self, values, more, nullptr);
            LibraryLock lock;
            // The counter is bumped before the append, so even a failed append makes open
            // iterators reread their block.
            ++self.changes;
            return self.open_table("append").append(record);
          },
          py::arg("record") = py::none(),
          R"doc(Writes a record after the last one and adds its key to every index opened on the table.

Takes a Record of this table, or a mapping of field names to values and/or
keywords (table.append(PARTNO="P075", COST=12.5)); fields not named are
blank. Returns the new record's number. When an index cannot take the key,
the keys already added are removed and the record is not counted.)doc")
      .def(
          "update",
          [](TableObject& self, py::ssize_t n, py::object values, const py::kwargs& more) {
            std::optional<Record> current;
            RecordNumber number = 0;
            {
              LibraryLock lock;
              Table& table = self.open_table("update");
              number = Numbered(table, n);
              // A lone Record with no keywords is written whole. For a mapping or keywords the
              // current record is read as the base, so fields not named keep their values.
              if (!(values && py::isinstance<RecordObject>(values) && more.empty())) {
                current = table.read(number);
              }
            }
            // The values are built from the record read under the first lock. The second lock
            // reopens the table, and open_table raises if it was closed in between.
            const Record record =
                RecordFromValues(self, values, more, current ? &*current : nullptr);
            LibraryLock lock;
            ++self.changes;
            self.open_table("update").update(number, record);
          },
          py::arg("n"), py::arg("record") = py::none(),
          R"doc(Rewrites record n and moves its entry in every index opened on the table to its new key.

Takes a Record (written whole, its delete mark included), or a mapping of
field names to values and/or keywords, which change only those fields. When
an index cannot follow, the indexes already moved and the record are put back.)doc")
      .def(
          "delete",
          [](TableObject& self, py::ssize_t n) {
            LibraryLock lock;
            Table& table = self.open_table("delete");
            ++self.changes;
            // n is resolved inside the lock; a bad n still counts as a change, because the counter
            // was bumped first.
            table.erase(Numbered(table, n));
          },
          py::arg("n"),
          "Marks record n deleted. Its index entries stay until korval.pack() removes the record.")
      .def(
          "undelete",
          [](TableObject& self, py::ssize_t n) {
            LibraryLock lock;
            Table& table = self.open_table("undelete");
            ++self.changes;
            table.restore(Numbered(table, n));
          },
          py::arg("n"), "Clears the delete mark of record n.")
      .def(
          "flush",
          [](TableObject& self) {
            LibraryLock lock;
            self.open_table("flush").flush();
          },
          "Writes the header and the index headers and commits the files to disk; the table "
          "stays open. Nothing to do for a table opened read-only.")
      .def("__repr__", [](const TableObject& self) {
        // A closed table is reported without taking the lock or touching the library.
        if (!self.table) return std::string("<korval.Table closed>");
        LibraryLock lock;
        return "<korval.Table " + std::string(py::repr(py::str(self.table->path()))) + ", " +
               std::to_string(self.table->size()) + " records>";
      });
  // More members are added to the same Python class from outside this function.
  DefineColumns(table);
}

}  // namespace korval::python
