// Record: a record image of a table, its delete mark, and its fields as text.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace detail {

// Fails when the record has no table binding. Otherwise the field, given by name or by position,
// is resolved through TableBinding::resolve, which fails on an unknown name or a position past the
// end. The table is not required to be open here.
RecordAccess::FieldPlace RecordAccess::locate(const Record& record, const FieldId& field,
                                              std::string_view action) {
  if (!record.table_) Fail(Status::SlotNotInUse, {}, action, "the record belongs to no table");
  const TableBinding& table = *record.table_;
  return {table, table.fields[table.resolve(field, action)]};
}

// Builds a message such as "field AMOUNT (N 8.2): fault". The ".2" part appears only when the
// field has decimals. It is reported against the table's path.
void FailValue(const RecordAccess::FieldPlace& place, std::string_view action,
               std::string_view fault) {
  const Field& field = place.field;
  std::string detail =
      "field " + field.name + " (" + field.type + " " + std::to_string(field.length);
  if (field.decimals != 0) detail += "." + std::to_string(field.decimals);
  detail += "): ";
  detail.append(fault);
  Fail(Status::FieldValueInvalid, place.table.path, action, detail);
}

// A record of another binding is accepted when its record length and field list equal this
// table's. A record with no table is always refused.
void RequireLayout(const TableBinding& table, const Record& record) {
  const TableBinding* own = RecordAccess::table(record);
  if (own == &table) return;
  if (own == nullptr || own->recordLength != table.recordLength || own->fields != table.fields) {
    throw std::invalid_argument(table.path + ": the record is not one of this table's layout");
  }
}

}  // namespace detail

namespace {

constexpr std::uint8_t kBlank = ' ';

// Offsets count from the record's start. LoadFields begins them at 1, because byte 0 holds the
// delete mark.
std::span<std::uint8_t> FieldBytes(std::vector<std::uint8_t>& bytes, const Field& field) {
  return std::span(bytes).subspan(static_cast<std::size_t>(field.offset),
                                  static_cast<std::size_t>(field.length));
}

}  // namespace

// Bound fails for a moved-from or closed table. Every byte, the delete mark included, starts as a
// blank, so a new record is live and every field reads as empty.
Record::Record(const Table& table) : table_(table.binding_) {
  detail::Bound(table_, "make a record");
  bytes_.assign(static_cast<std::size_t>(table_->recordLength), kBlank);
}

Record& Record::set_deleted(bool deleted) {
  // Only a record with no table has no bytes.
  if (bytes_.empty()) {
    detail::Fail(Status::SlotNotInUse, {}, "mark a record", "the record belongs to no table");
  }
  // Byte 0 is the delete mark: '*' for deleted, a blank for live.
  bytes_[0] = deleted ? '*' : kBlank;
  return *this;
}

std::span<const Field> Record::fields() const noexcept {
  // Returns an empty span rather than failing, so this can stay noexcept.
  if (!table_) return {};
  return table_->fields;
}

std::string_view Record::text(FieldId field) const {
  const auto place = detail::RecordAccess::locate(*this, field, "read a field");
  std::string_view text(reinterpret_cast<const char*>(bytes_.data()) + place.field.offset,
                        static_cast<std::size_t>(place.field.length));
  // Other writers pad with NULs where this library pads with blanks.
  const std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  // Only trailing blanks and NULs are cut; leading blanks stay. For example "AB \0\0" gives "AB",
  // and an all-blank field gives an empty view.
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

Record& Record::set(FieldId field, std::string_view text) {
  constexpr std::string_view kAction = "write a text";
  const auto place = detail::RecordAccess::locate(*this, field, kAction);
  if (place.field.type != 'C') detail::FailValue(place, kAction, "not a text field");
  const auto length = static_cast<std::size_t>(place.field.length);
  // Extra characters are allowed when they are all blanks. For a length of 5, "ABC   " passes and
  // stores "ABC  ", while "ABCDEF" fails.
  if (text.size() > length && text.find_first_not_of(' ', length) != std::string_view::npos) {
    detail::FailValue(place, kAction,
                      "a text of " + std::to_string(text.size()) + " characters is too long");
  }
  const std::span<std::uint8_t> bytes = FieldBytes(bytes_, place.field);
  const std::size_t kept = std::min(text.size(), length);
  std::ranges::copy(text.substr(0, kept), bytes.begin());
  // Blanks fill the rest of the field so that no part of an older, longer text stays behind.
  std::ranges::fill(bytes.subspan(kept), kBlank);
  return *this;
}

Record& Record::clear(FieldId field) {
  const auto place = detail::RecordAccess::locate(*this, field, "clear a field");
  // Works on any field type. A cleared number, date or logical later reads as std::nullopt.
  std::ranges::fill(FieldBytes(bytes_, place.field), kBlank);
  return *this;
}

}  // namespace korval
