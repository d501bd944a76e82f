// Field values between records and Python objects.
#include "field_values.h"

#include <datetime.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include "library_access.h"

namespace korval::python {
namespace {

// The datetime C API is loaded on first use only; PyDate_Check, PyDateTime_Check and
// PyDate_FromDate all need it. A failed import leaves the pointer null with a Python error set,
// and that error is raised.
void ImportDatetime() {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  }
}

// Drops leading spaces only, so "  42" gives "42". An all-blank text gives an empty view, which
// WholeNumber treats as not parsed.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string TypeName(py::handle value) { return py::str(py::type::of(value).attr("__name__")); }

// Raises TypeError naming the field, its type letter, the kind it takes and the type it got.
[[noreturn]] void RefuseKind(const Field& field, py::handle value, const char* wanted) {
  throw py::type_error("field " + field.name + " (" + field.type + ") takes " + wanted + ", not " +
                       TypeName(value));
}

// A number of a field without decimals: an int, exact however many digits
// the field holds; a float only where another writer stored a fraction.
// The text is parsed as an integer first; what does not parse so (blank,
// "*", a fraction, a fault) goes the way of Record::number.
py::object WholeNumber(const Record& record, std::size_t position, const Field& field) {
  // Trailing characters stop the integer parse: "  123" gives int 123, but "12.5" stops at the dot
  // and goes to number().
  const std::string_view text = Trimmed(StoredText(record, field));
  long long whole = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (!text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) {
    return py::reinterpret_steal<py::object>(PyLong_FromLongLong(whole));
  }
  const std::optional<double> value = record.number(position);
  if (!value) return py::none();
  // A stored fraction such as 12.5 comes back as a float, not truncated.
  if (std::trunc(*value) != *value) return py::float_(*value);
  // Digits beyond long long range that number() read as whole are rebuilt from the text itself, so
  // the result keeps every digit instead of the double's rounding. If that text does not parse as
  // a Python int, the error is cleared and the double's value is used.
  if (parsed.ec == std::errc::result_out_of_range) {
    const std::string digits(text);
    PyObject* exact = PyLong_FromString(digits.c_str(), nullptr, 10);
    if (exact != nullptr) return py::reinterpret_steal<py::object>(exact);
    PyErr_Clear();
  }
  return py::reinterpret_steal<py::object>(PyLong_FromDouble(*value));
}

// bool is refused before the int check because True and False are int subclasses and would
// otherwise be written as 1 and 0.
void WriteNumber(Record& record, std::size_t position, const Field& field, py::handle value) {
  if (PyBool_Check(value.ptr())) RefuseKind(field, value, "a number");
  // ints, and objects with __index__ that are not floats, take the integer path through
  // PyNumber_Index. Values outside long long raise FieldValueInvalid rather than being rounded.
  if (PyLong_Check(value.ptr()) || (!PyFloat_Check(value.ptr()) && PyIndex_Check(value.ptr()))) {
    int overflow = 0;
    py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    const long long number = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow != 0) {
      throw Error(
          Status::FieldValueInvalid, {}, "write a number",
          "field " + field.name + ": " + std::string(py::str(whole)) + " has too many digits");
    }
    record.set(position, number);
    return;
  }
  // Anything else must convert through PyFloat_AsDouble. A -1.0 result with an error set means no
  // conversion, which is reported as a type error after the Python error is cleared.
  const double number = PyFloat_AsDouble(value.ptr());
  if (number == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    RefuseKind(field, value, "a number");
  }
  record.set(position, number);
}

// datetime subclasses date, so PyDate_Check accepts it; such a value is written only at exactly
// midnight, and its time is dropped.
void WriteDate(Record& record, std::size_t position, const Field& field, py::handle value) {
  ImportDatetime();
  if (!PyDate_Check(value.ptr())) RefuseKind(field, value, "a datetime.date");
  if (PyDateTime_Check(value.ptr()) &&
      (PyDateTime_DATE_GET_HOUR(value.ptr()) != 0 || PyDateTime_DATE_GET_MINUTE(value.ptr()) != 0 ||
       PyDateTime_DATE_GET_SECOND(value.ptr()) != 0 ||
       PyDateTime_DATE_GET_MICROSECOND(value.ptr()) != 0)) {
    throw Error(Status::FieldValueInvalid, {}, "write a date",
                "field " + field.name + ": " + std::string(py::str(value)) +
                    " has a time of day, which a date field cannot hold");
  }
  const std::chrono::year_month_day date{
      std::chrono::year(PyDateTime_GET_YEAR(value.ptr())),
      std::chrono::month(static_cast<unsigned>(PyDateTime_GET_MONTH(value.ptr()))),
      std::chrono::day(static_cast<unsigned>(PyDateTime_GET_DAY(value.ptr())))};
  record.set(position, date);
}

}  // namespace

// Each field is mapped under its stored name and its upper-cased name. Where two names collide,
// the later field's position replaces the earlier one.
std::shared_ptr<const Shape> Shape::Of(const Table& table) {
  auto shape = std::make_shared<Shape>();
  const std::span<const Field> fields = table.fields();
  shape->fields.assign(fields.begin(), fields.end());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    py::str name(fields[k].name);
    shape->names.append(name);
    shape->positions[name] = k;
    shape->positions[name.attr("upper")()] = k;
  }
  return shape;
}

// A str is looked up as given, then upper-cased, so "qty" finds a field stored as "QTY". An int
// (never a bool) counts from the end when negative: with 5 fields, -1 gives 4 and -6 raises
// IndexError.
std::size_t Shape::position(py::handle key) const {
  if (PyUnicode_Check(key.ptr())) {
    PyObject* found = PyDict_GetItemWithError(positions.ptr(), key.ptr());
    if (found == nullptr && !PyErr_Occurred()) {
      py::object upper = key.attr("upper")();
      found = PyDict_GetItemWithError(positions.ptr(), upper.ptr());
    }
    if (found == nullptr) {
      if (PyErr_Occurred()) throw py::error_already_set();
      throw py::key_error("no field named " + std::string(py::repr(key)));
    }
    return PyLong_AsSize_t(found);
  }
  if (PyIndex_Check(key.ptr()) && !PyBool_Check(key.ptr())) {
    const Py_ssize_t count = static_cast<Py_ssize_t>(fields.size());
    // An int too large for Py_ssize_t raises IndexError here, not OverflowError.
    Py_ssize_t place = PyNumber_AsSsize_t(key.ptr(), PyExc_IndexError);
    if (place == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (place < 0) place += count;
    if (place < 0 || place >= count) {
      throw py::index_error("no field at position " + std::string(py::str(key)) +
                            "; the table has " + std::to_string(count));
    }
    return static_cast<std::size_t>(place);
  }
  throw py::type_error("a field is named by str or placed by int, not " + TypeName(key));
}

py::object ReadValue(const Record& record, std::size_t position) {
  const Field& field = record.fields()[position];
  switch (field.type) {
    case 'N':
    case 'F': {
      // Fields without decimals read as exact ints through WholeNumber; those with decimals read
      // as floats, and a value number() cannot read comes back as None.
      if (field.decimals == 0) return WholeNumber(record, position, field);
      const std::optional<double> number = record.number(position);
      if (!number) return py::none();
      return py::float_(*number);
    }
    case 'D': {
      const std::optional<std::chrono::year_month_day> date = record.date(position);
      if (!date) return py::none();
      ImportDatetime();
      PyObject* value = PyDate_FromDate(static_cast<int>(date->year()),
                                        static_cast<int>(static_cast<unsigned>(date->month())),
                                        static_cast<int>(static_cast<unsigned>(date->day())));
      if (value == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(value);
    }
    case 'L': {
      const std::optional<bool> logical = record.logical(position);
      if (!logical) return py::none();
      return py::bool_(*logical);
    }
    // 'C' fields decode the stored text; other unlisted types decode what record.text returns.
    case 'C':
      return DecodeText(StoredText(record, field));
    default:
      return DecodeText(record.text(position));
  }
}

// Keys come from shape.names by position, so the shape must be built from the record's own table
// for names and values to line up.
py::dict ValuesOf(const Record& record, const Shape& shape) {
  const std::size_t count = shape.fields.size();
  py::dict values =
      py::reinterpret_steal<py::dict>(_PyDict_NewPresized(static_cast<Py_ssize_t>(count)));
  if (!values) throw py::error_already_set();
  for (std::size_t k = 0; k < count; ++k) {
    py::object value = ReadValue(record, k);
    if (PyDict_SetItem(values.ptr(), PyList_GET_ITEM(shape.names.ptr(), k), value.ptr()) != 0) {
      throw py::error_already_set();
    }
  }
  return values;
}

void WriteValue(Record& record, std::size_t position, py::handle value) {
  const Field& field = record.fields()[position];
  // None clears the field whatever its type; no type check is made.
  if (value.is_none()) {
    record.clear(position);
    return;
  }
  switch (field.type) {
    case 'N':
    case 'F':
      WriteNumber(record, position, field, value);
      return;
    case 'D':
      WriteDate(record, position, field, value);
      return;
    case 'L':
      // Only True and False are accepted; 0 and 1 are refused.
      if (!PyBool_Check(value.ptr())) RefuseKind(field, value, "a bool");
      record.set(position, value.ptr() == Py_True);
      return;
    default:
      record.set(position, EncodeText(value, ("field " + field.name).c_str()));
      return;
  }
}

}  // namespace korval::python
