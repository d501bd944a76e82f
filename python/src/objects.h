// The C++ objects behind the module's classes Record, Table and Index, and
// the functions that define each class.
#ifndef KORVAL_PYTHON_OBJECTS_H
#define KORVAL_PYTHON_OBJECTS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "field_values.h"
#include "korval.hpp"

namespace korval::python {

namespace py = pybind11;

struct IndexObject;

// korval.Record: one record's image with its number, fields by name.
struct RecordObject {
  Record record;
  RecordNumber number = 0;  // 0 for a record not read from its table
  std::shared_ptr<const Shape> shape;
};

// korval.Table: an open table, or a closed one that refuses to be used.
struct TableObject {
  std::optional<Table> table;
  std::shared_ptr<const Shape> shape;
  // Raised by every change made through this object, so that iterators
  // holding records read ahead read them again.
  std::uint64_t changes = 0;
  // The indexes opened on the table through the module, packed with it.
  std::vector<IndexObject*> indexes;

  TableObject() = default;
  TableObject(const TableObject&) = delete;
  TableObject& operator=(const TableObject&) = delete;
  ~TableObject();
  // The open table (korval.Error 222 after close()); call with the lock held.
  Table& open_table(const char* action);
  void close();
  RecordObject make_record(const Record& record, RecordNumber number) const {
    return RecordObject{record, number, shape};
  }
};

// korval.Index: an open index of a table.
struct IndexObject {
  std::optional<Index> index;
  py::object table;  // the TableObject, kept alive as long as the index

  IndexObject() = default;
  IndexObject(const IndexObject&) = delete;
  IndexObject& operator=(const IndexObject&) = delete;
  ~IndexObject();
  Index& open_index(const char* action);
  TableObject& table_object() const { return table.cast<TableObject&>(); }
  void close();
};

// A record of table from a Record object or from values: a mapping of
// field names to values and keyword values over a blank record, or over
// base when it is given.
Record RecordFromValues(TableObject& table, py::handle values, const py::kwargs& more,
                        const Record* base);

// Which records a scan gives by their delete mark: "exclude" the ones
// marked deleted, "include" them, or "only" them.
enum class Deleted { Exclude, Include, Only };
Deleted DeletedOf(const std::string& choice);
inline bool Wanted(Deleted choice, const Record& record) {
  return choice == Deleted::Include || record.deleted() == (choice == Deleted::Only);
}

void DefineRecord(py::module_& module);
void DefineTable(py::module_& module);
void DefineColumns(py::class_<TableObject>& table);
void DefineIndex(py::module_& module);

}  // namespace korval::python

#endif
