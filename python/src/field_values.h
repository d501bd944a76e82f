// A table's fields as Python sees them (names, lookup in any letter case),
// and field values between records and Python objects.
#ifndef KORVAL_PYTHON_FIELD_VALUES_H
#define KORVAL_PYTHON_FIELD_VALUES_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>
#include <vector>

#include "korval.hpp"

namespace korval::python {

namespace py = pybind11;

// The field layout of one open table, shared by its records. Holds Python
// objects: made and dropped with the GIL held.
struct Shape {
  std::vector<Field> fields;
  py::list names;      // str per field, the keys of Record.as_dict()
  py::dict positions;  // stored name and upper-case name -> position

  static std::shared_ptr<const Shape> Of(const Table& table);
  // The position of the field named (any letter case) or placed so (from 0;
  // negative counts from the end): KeyError or IndexError when none.
  std::size_t position(py::handle key) const;
};

// What Record::text gives (the field's bytes without trailing blanks and
// NULs), taken straight from the image: the fields read most go this way.
inline std::string_view StoredText(const Record& record, const Field& field) {
  const auto* bytes = reinterpret_cast<const char*>(record.bytes().data()) + field.offset;
  auto length = static_cast<std::size_t>(field.length);
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\0')) --length;
  return {bytes, length};
}

// The value of a field as a Python object:
//   C          str, trailing blanks removed ("" when blank)
//   N, F       int when the field has no decimals, else float; None when
//              blank or all "*"
//   D          datetime.date; None when blank or all zeros
//   L          bool; None for "?" or blank
//   others     the field's text as str
// A text that is not a value of the field's type raises korval.Error 251.
py::object ReadValue(const Record& record, std::size_t position);

// Every field of record as a dict of name to value, in the table's order.
py::dict ValuesOf(const Record& record, const Shape& shape);

// Writes value into a field: None clears it; str (or bytes) into C; int,
// float, decimal.Decimal or anything with __index__ or __float__ into N and
// F (bool refused); datetime.date (a datetime only at midnight) into D;
// bool into L. TypeError for a value of another kind, korval.Error 251 for
// one that does not fit.
void WriteValue(Record& record, std::size_t position, py::handle value);

}  // namespace korval::python

#endif
