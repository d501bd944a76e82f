// korval.Record: fields by name or position, values as Python objects.
#include <pybind11/stl.h>

#include <string>

#include "library_access.h"
#include "objects.h"

namespace korval::python {
namespace {

py::dict AsDict(const RecordObject& self) {
  // The lock is held while every field is read, since ReadValue calls into the library.
  LibraryLock lock;
  return ValuesOf(self.record, *self.shape);
}

void Assign(RecordObject& self, py::handle values, const py::kwargs& more) {
  // Each name is resolved through the shape, by name in any letter case or by position. An unknown
  // key raises KeyError or IndexError.
  auto assign = [&](py::handle name, py::handle value) {
    WriteValue(self.record, self.shape->position(name), value);
  };
  LibraryLock lock;
  // values may be absent or None, and then only the keyword values are written.
  if (values && !values.is_none()) {
    // A mapping gives its items(). Anything else is iterated as it is and must yield (name, value)
    // pairs.
    py::object items = py::hasattr(values, "items") ? values.attr("items")()
                                                    : py::reinterpret_borrow<py::object>(values);
    for (py::handle pair : items) {
      // A pair that is not a sequence of two raises while casting or indexing. Fields written
      // before the failure keep their new values.
      py::tuple item = py::reinterpret_borrow<py::object>(pair).cast<py::tuple>();
      assign(item[0], item[1]);
    }
  }
  // Keyword values are written after the mapping, so a keyword wins over a mapping entry for the
  // same field.
  for (auto [name, value] : more) assign(name, value);
}

}  // namespace

Record RecordFromValues(TableObject& table, py::handle values, const py::kwargs& more,
                        const Record* base) {
  // A Record given alone is taken as it is, a copy of its image. Keywords force the path through
  // its values.
  if (values && py::isinstance<RecordObject>(values) && more.empty()) {
    return values.cast<const RecordObject&>().record;
  }
  // The new record is wrapped in a RecordObject so that Assign can resolve names through the
  // table's shape.
  RecordObject made{base != nullptr ? *base : Record(), 0, table.shape};
  if (base == nullptr) {
    LibraryLock lock;
    // Without a base, the blank record comes from the open table. A closed table raises
    // korval.Error 222.
    made.record = table.open_table("make a record").record();
  }
  Assign(made, values, more);
  return made.record;
}

void DefineRecord(py::module_& module) {
  py::class_<RecordObject>(module, "Record",
                           R"doc(The image of one record of a table: its delete mark and its fields.

A Record keeps its table's field layout and stays usable after the table is
closed. Fields are read and written by name (in any letter case) or by
position from 0, as values (see Table for the types):

    rec["PRICE"]            # 12.5
    rec["PRICE"] = 13       # written through the field's numeric text
    rec.as_dict()           # {'PARTNO': 'P075', 'PRICE': 13.0, ...}

Changing a Record changes only this copy: Table.update(rec.recno, rec)
writes it back. Iterating a Record gives its field names, as a dict does.)doc")
      .def_property_readonly(
          "recno", [](const RecordObject& self) { return self.number; },
          "The number this record was read from (1 for the first), 0 for a new one.")
      .def_property(
          "deleted", [](const RecordObject& self) { return self.record.deleted(); },
          [](RecordObject& self, bool deleted) { self.record.set_deleted(deleted); },
          "The delete mark. Table.delete and Table.undelete set it in the file.")
      .def_property_readonly(
          "fields", [](const RecordObject& self) { return self.shape->fields; },
          "The fields of the record's table.")
      .def_property_readonly(
          "raw",
          [](const RecordObject& self) {
            // The image is copied into a new bytes object, so later changes to the record do not
            // show in it.
            const auto bytes = self.record.bytes();
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          "The record image as stored: the delete mark, then every field's bytes.")
      .def(
          "__getitem__",
          [](const RecordObject& self, py::handle key) {
            // The position is resolved before the lock, so a missing field raises without waiting
            // for it.
            const std::size_t position = self.shape->position(key);
            LibraryLock lock;
            return ReadValue(self.record, position);
          },
          "The value of a field named (any letter case) or placed (from 0) so.")
      .def(
          "__setitem__",
          [](RecordObject& self, py::handle key, py::handle value) {
            const std::size_t position = self.shape->position(key);
            LibraryLock lock;
            WriteValue(self.record, position, value);
          },
          "Writes a value into a field; None makes it blank.")
      .def(
          "get",
          [](const RecordObject& self, py::handle key, py::object fallback) -> py::object {
            // A str not found as stored or in upper case gives the default. Any other key goes on
            // to position(), where an int out of range still raises IndexError.
            if (PyUnicode_Check(key.ptr()) && !self.shape->positions.contains(key) &&
                !self.shape->positions.contains(key.attr("upper")())) {
              return fallback;
            }
            const std::size_t position = self.shape->position(key);
            LibraryLock lock;
            return ReadValue(self.record, position);
          },
          py::arg("name"), py::arg("default") = py::none(),
          "The value of the field named so, or default when there is no such field.")
      .def(
          "__contains__",
          [](const RecordObject& self, py::handle key) {
            // Only str keys can be contained, so an int position gives False.
            return PyUnicode_Check(key.ptr()) &&
                   (self.shape->positions.contains(key) ||
                    self.shape->positions.contains(key.attr("upper")()));
          },
          "Whether the record has a field of that name (any letter case).")
      .def("__len__", [](const RecordObject& self) { return self.shape->fields.size(); })
      .def("__iter__",
           [](const RecordObject& self) { return self.shape->names.attr("__iter__")(); })
      .def(
          "keys", [](const RecordObject& self) { return py::list(self.shape->names); },
          "The field names, in the table's order.")
      .def(
          "values",
          [](const RecordObject& self) { return py::list(AsDict(self).attr("values")()); },
          "The values of the fields, in the table's order.")
      .def(
          "items", [](const RecordObject& self) { return py::list(AsDict(self).attr("items")()); },
          "(name, value) pairs, in the table's order.")
      .def("as_dict", &AsDict,
           "The fields as a dict of name to value, in the table's order (as dbfread gives them).")
      .def(
          "update",
          [](py::object self, py::object values, const py::kwargs& more) {
            // Returning the record lets calls be chained.
            Assign(self.cast<RecordObject&>(), values, more);
            return self;
          },
          py::arg("values") = py::none(),
          "Writes several fields: from a mapping of names to values and from keywords. Returns the "
          "record.")
      .def(
          "clear",
          [](RecordObject& self, py::handle key) {
            const std::size_t position = self.shape->position(key);
            LibraryLock lock;
            // Both the name check and the lock work as in __setitem__.
            self.record.clear(position);
          },
          "Makes a field blank, which every type reads as no value (None, or \"\" for text).")
      .def("__eq__",
           [](const RecordObject& self, py::handle other) {
             // Anything other than a Record compares unequal.
             if (!py::isinstance<RecordObject>(other)) return false;
             const RecordObject& that = other.cast<const RecordObject&>();
             // Record numbers are left out. Two records with the same field layout and the same
             // bytes are equal, whatever number they came from.
             return self.shape->fields == that.shape->fields &&
                    std::ranges::equal(self.record.bytes(), that.record.bytes());
           })
      .def("__repr__", [](const RecordObject& self) {
        // Example: "Record(3, deleted, {'PARTNO': 'P075', ...})". A new record shows 0.
        std::string text = "Record(" + std::to_string(self.number) + ", ";
        if (self.record.deleted()) text += "deleted, ";
        return text + std::string(py::repr(AsDict(self))) + ")";
      });
}

}  // namespace korval::python
