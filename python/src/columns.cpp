// Table._scan: a table's fields as numpy arrays, filled from blocks of
// records with the GIL released, without a Python object per value.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "library_access.h"
#include "objects.h"
#include "text_cache.h"

namespace korval::python {
namespace {

// Bytes of records read per block.
constexpr std::size_t kBlockBytes = 1024 * 1024;
// Digits an int64 always holds.
constexpr int kInt64Digits = 18;
constexpr std::int64_t kNotADate = std::numeric_limits<std::int64_t>::min();  // NaT

// How a column holds its values. Integer becomes Float when another writer
// stored a fraction in a field without decimals.
enum class Kind { Text, Bytes, Float, Integer, Date, Logical, DeleteMark };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Text:
    case Kind::Bytes:
      return "text";
    case Kind::Float:
      return "float";
    case Kind::Integer:
      return "int";
    case Kind::Date:
      return "date";
    case Kind::Logical:
      return "bool";
    case Kind::DeleteMark:
      return "deleted";
  }
  return "";
}

struct Column {
  std::size_t position = 0;
  const Field* field = nullptr;
  Kind kind = Kind::Text;
  std::size_t width = 0;  // characters (Text) or bytes (Bytes) of a text value
  py::array data;
  py::array_t<bool> mask;  // empty values of Integer and Logical columns
  char* out = nullptr;
  bool* empty = nullptr;
};

Kind KindOf(const Field& field) {
  switch (field.type) {
    case 'N':
    case 'F':
      return field.decimals == 0 && field.length <= kInt64Digits ? Kind::Integer : Kind::Float;
    case 'D':
      return Kind::Date;
    case 'L':
      return Kind::Logical;
    default:
      return Kind::Text;
  }
}

Column MakeColumn(std::size_t position, Kind kind, std::size_t width, py::ssize_t rows) {
  Column column;
  column.position = position;
  column.kind = kind;
  switch (column.kind) {
    case Kind::Text:
      column.width = width;
      column.data =
          py::array(py::dtype("U" + std::to_string(column.width)), std::vector<py::ssize_t>{rows});
      std::memset(column.data.mutable_data(), 0, static_cast<std::size_t>(column.data.nbytes()));
      break;
    case Kind::Bytes:
      column.width = width;
      column.data =
          py::array(py::dtype("S" + std::to_string(column.width)), std::vector<py::ssize_t>{rows});
      std::memset(column.data.mutable_data(), 0, static_cast<std::size_t>(column.data.nbytes()));
      break;
    case Kind::Float:
      column.data = py::array_t<double>(rows);
      break;
    case Kind::Integer:
      column.data = py::array_t<std::int64_t>(rows);
      break;
    case Kind::Date:
      column.data = py::array(py::dtype("M8[D]"), std::vector<py::ssize_t>{rows});
      break;
    case Kind::Logical:
    case Kind::DeleteMark:
      column.data = py::array_t<bool>(rows);
      break;
  }
  if (column.kind == Kind::Integer || column.kind == Kind::Logical) {
    column.mask = py::array_t<bool>(rows);
    column.empty = column.mask.mutable_data();
  }
  column.out = static_cast<char*>(column.data.mutable_data());
  return column;
}

// Turns an Integer column into a Float one in place: rows before row held
// int64 values, empty ones masked; from now on it holds doubles, NaN empty.
void MakeFloat(Column& column, std::size_t row) {
  auto* values = reinterpret_cast<std::int64_t*>(column.out);
  for (std::size_t k = 0; k < row; ++k) {
    const double value = column.empty[k] ? std::nan("") : static_cast<double>(values[k]);
    std::memcpy(values + k, &value, sizeof value);
  }
  column.kind = Kind::Float;
}

void Decode(Column& column, const Record& record, std::size_t row) {
  switch (column.kind) {
    case Kind::Text: {
      const std::string_view text = StoredText(record, *column.field);
      auto* characters = reinterpret_cast<std::uint32_t*>(column.out) + row * column.width;
      for (std::size_t k = 0; k < text.size() && k < column.width; ++k) {
        characters[k] = static_cast<unsigned char>(text[k]);
      }
      return;
    }
    case Kind::Float: {
      const std::optional<double> number = record.number(column.position);
      reinterpret_cast<double*>(column.out)[row] = number ? *number : std::nan("");
      return;
    }
    case Kind::Bytes: {
      const std::string_view text = StoredText(record, *column.field);
      std::memcpy(column.out + row * column.width, text.data(),
                  std::min(text.size(), column.width));
      return;
    }
    case Kind::Integer: {
      // The text parsed as an integer is exact for every width an int64
      // holds; what does not parse so (blank, "*", a fraction another
      // writer stored, a fault) goes the way of number().
      const std::string_view text = StoredText(record, *column.field);
      const std::size_t first = std::min(text.find_first_not_of(' '), text.size());
      std::int64_t value = 0;
      const auto parsed = std::from_chars(text.data() + first, text.data() + text.size(), value);
      if (first == text.size() || parsed.ec != std::errc() ||
          parsed.ptr != text.data() + text.size()) {
        const std::optional<double> number = record.number(column.position);
        if (number && std::trunc(*number) != *number) {
          MakeFloat(column, row);
          reinterpret_cast<double*>(column.out)[row] = *number;
          return;
        }
        value = number ? static_cast<std::int64_t>(*number) : 0;
        column.empty[row] = !number;
      } else {
        column.empty[row] = false;
      }
      reinterpret_cast<std::int64_t*>(column.out)[row] = value;
      return;
    }
    case Kind::Date: {
      const auto date = record.date(column.position);
      reinterpret_cast<std::int64_t*>(column.out)[row] =
          date ? std::chrono::sys_days(*date).time_since_epoch().count() : kNotADate;
      return;
    }
    case Kind::Logical: {
      const std::optional<bool> logical = record.logical(column.position);
      column.empty[row] = !logical;
      reinterpret_cast<bool*>(column.out)[row] = logical.value_or(false);
      return;
    }
    case Kind::DeleteMark:
      reinterpret_cast<bool*>(column.out)[row] = record.deleted();
      return;
  }
}

// Reads records first.. of table in blocks and decodes the ones the choice
// lets through into the columns, one row each; returns the rows filled.
std::size_t Fill(TableObject& owner, std::vector<Column>& columns, std::int64_t* numbers,
                 std::size_t count, Deleted deleted) {
  std::size_t length = 0;
  std::size_t perBlock = 0;
  std::vector<std::uint8_t> block;
  Record record;
  std::size_t row = 0;
  for (std::size_t first = 1; first <= count; first += perBlock) {
    // Other threads get the library between blocks.
    LibraryWork work;
    Table& table = owner.open_table("read columns");
    if (perBlock == 0) {
      length = table.record_length();
      perBlock = std::max<std::size_t>(1, kBlockBytes / length);
      block.resize(perBlock * length);
      record = table.record();
    }
    const std::size_t inBlock = std::min(perBlock, count - first + 1);
    table.read_block(static_cast<RecordNumber>(first), inBlock, block);
    for (std::size_t k = 0; k < inBlock; ++k) {
      std::memcpy(record.mutable_bytes().data(), block.data() + k * length, length);
      if (!Wanted(deleted, record)) continue;
      const auto number = static_cast<RecordNumber>(first + k);
      try {
        for (Column& column : columns) Decode(column, record, row);
      } catch (const Error& error) {
        throw Error(error.status(), error.file(), "read record " + std::to_string(number),
                    error.detail());
      }
      numbers[row++] = number;
    }
  }
  return row;
}

}  // namespace

Deleted DeletedOf(const std::string& choice) {
  if (choice == "exclude") return Deleted::Exclude;
  if (choice == "include") return Deleted::Include;
  if (choice == "only") return Deleted::Only;
  throw py::value_error("deleted is \"exclude\", \"include\" or \"only\", not \"" + choice + "\"");
}

void DefineColumns(py::class_<TableObject>& table) {
  table.def(
      "_scan",
      [](TableObject& self, std::optional<std::vector<py::object>> names,
         const std::string& deletedChoice, bool textAsBytes) {
        const Deleted deleted = DeletedOf(deletedChoice);
        std::vector<std::size_t> positions;
        if (names) {
          for (const py::object& name : *names) positions.push_back(self.shape->position(name));
        } else {
          for (std::size_t k = 0; k < self.shape->fields.size(); ++k) positions.push_back(k);
        }
        std::size_t count = 0;
        {
          LibraryLock lock;
          count = self.open_table("read columns").size();
        }
        const auto rows = static_cast<py::ssize_t>(count);
        std::vector<Column> columns;
        for (std::size_t position : positions) {
          const Field& field = self.shape->fields[position];
          const Kind kind = KindOf(field);
          columns.push_back(MakeColumn(position,
                                       kind == Kind::Text && textAsBytes ? Kind::Bytes : kind,
                                       static_cast<std::size_t>(field.length), rows));
          columns.back().field = &field;
        }
        if (deleted == Deleted::Include)
          columns.push_back(MakeColumn(0, Kind::DeleteMark, 0, rows));
        py::array_t<std::int64_t> numbers(rows);
        const std::size_t filled = Fill(self, columns, numbers.mutable_data(), count, deleted);
        py::list result;
        for (std::size_t k = 0; k < columns.size(); ++k) {
          const Column& column = columns[k];
          py::object name = k < positions.size() ? py::object(self.shape->names[positions[k]])
                                                 : py::object(py::str("_deleted"));
          py::object mask = column.kind == Kind::Integer || column.kind == Kind::Logical
                                ? py::object(column.mask)
                                : py::object(py::none());
          result.append(py::make_tuple(name, KindName(column.kind), column.data, mask));
        }
        return py::make_tuple(result, numbers, filled);
      },
      py::arg("fields") = py::none(), py::arg("deleted") = "exclude",
      py::arg("text_as_bytes") = false,
      "The columns behind to_numpy and to_pandas: ([(name, kind, data, mask)], record numbers, "
      "rows filled); text as numpy unicode strings, or as the bytes stored.");
  table.def_static(
      "_text_objects",
      [](const py::array& stored) {
        // One str per value, as Table reads text; the array is "S" of one
        // dimension, made by _scan.
        const auto width = static_cast<std::size_t>(stored.itemsize());
        const auto rows = static_cast<std::size_t>(stored.size());
        const char* bytes = static_cast<const char*>(stored.data());
        py::array texts(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
        auto** out = reinterpret_cast<PyObject**>(texts.mutable_data());
        // Equal values share one str while the column repeats itself (codes,
        // names of a few kinds).
        TextCache cache;
        for (std::size_t row = 0; row < rows; ++row) {
          const char* value = bytes + row * width;
          // The data of a new object array are NULL pointers, so a failure
          // midway leaves an array numpy can release.
          out[row] = cache.text(std::string_view(value, strnlen(value, width)));
        }
        return texts;
      },
      "The str objects of an array of stored text bytes (to_pandas).");
}

}  // namespace korval::python
