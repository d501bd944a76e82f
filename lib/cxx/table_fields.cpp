// The fields of a table: checking definitions before a table is created,
// reading the layout of an open table, and finding a field by name or
// position.
#include <algorithm>
#include <string>

#include "cxx/bindings.h"

namespace korval::detail {
namespace {

constexpr std::size_t kMaxNameLength = 10;
constexpr int kMaxFieldLength = 255;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Field names match in any letter case, as key expressions match them.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return Upper(x) == Upper(y); });
}

// What is wrong with one definition, or an empty text.
std::string DefinitionFault(const Field& field) {
  const std::string name = "field \"" + field.name + "\"";
  if (field.name.empty() || field.name.size() > kMaxNameLength) {
    return name + ": a name has 1 to 10 characters";
  }
  if (field.name.find('\0') != std::string::npos || field.name.back() == ' ') {
    return name + ": a name holds no NUL and ends in no blank";
  }
  if (field.length < 1 || field.length > kMaxFieldLength) return name + ": length 1 to 255";
  if (field.decimals < 0 || field.decimals > kMaxFieldLength) return name + ": decimals 0 to 255";
  switch (field.type) {
    case 'N':
      if (field.decimals >= field.length) return name + ": fewer decimals than its length";
      break;
    case 'D':
      if (field.length != 8) return name + ": a date field has length 8";
      break;
    case 'L':
      if (field.length != 1) return name + ": a logical field has length 1";
      break;
    default:
      break;
  }
  return {};
}

// The name as stored: the text before the first NUL without trailing blanks.
std::string StoredName(const std::string& raw) {
  std::string name = raw.substr(0, raw.find('\0'));
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

}  // namespace

void CheckFieldDefinitions(const std::vector<Field>& fields, const std::string& path) {
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::string fault = DefinitionFault(fields[k]);
    for (std::size_t earlier = 0; fault.empty() && earlier < k; ++earlier) {
      if (SameName(fields[earlier].name, fields[k].name)) {
        fault = "field \"" + fields[k].name + "\": two fields of that name";
      }
    }
    if (!fault.empty()) Fail(Status::FieldDefinitionOutOfRange, path, "create", fault);
  }
}

void LoadFields(TableBinding& table) {
  TableInfo info;
  std::int16_t detailFlag = 99;
  Check(GetTableInfo(table.handle, info, detailFlag), table.path, "open");
  table.recordLength = info.recordLength;
  table.fields.clear();
  int offset = 1;
  for (std::int16_t n = 1; n <= info.fieldCount; ++n) {
    FieldDef def;
    Check(GetFieldDef(table.handle, n, def), table.path, "open");
    table.fields.push_back({StoredName(def.name), def.type, def.length, def.decimals, offset});
    offset += def.length;
  }
  // Fields that reach beyond the record would read and write outside it.
  if (offset > info.recordLength) {
    Fail(Status::FieldDefinitionOutOfRange, table.path, "open",
         "its fields take " + std::to_string(offset) + " bytes of a record but its records are " +
             std::to_string(info.recordLength) + " bytes long");
  }
}

std::size_t TableBinding::resolve(const FieldId& field, std::string_view action) const {
  if (field.by_name()) {
    const auto found = std::ranges::find_if(
        fields, [&](const Field& candidate) { return SameName(candidate.name, field.name()); });
    if (found == fields.end()) {
      Fail(Status::FieldNumberOutOfRange, path, action,
           "no field named \"" + std::string(field.name()) + "\"");
    }
    return static_cast<std::size_t>(found - fields.begin());
  }
  if (field.position() >= fields.size()) {
    Fail(Status::FieldNumberOutOfRange, path, action,
         "no field at that position; the table has " + std::to_string(fields.size()));
  }
  return field.position();
}

}  // namespace korval::detail
