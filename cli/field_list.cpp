/*
 * Turns the text of --fields into Field values. ParseFieldList splits the text at commas, and
 * ParseField splits each entry at blanks into name, type letter, length and decimals and checks
 * each part against the limits below. Every refusal goes through Refuse as a ToolError that quotes
 * the entry. Names are checked for repeats across the whole list without regard to letter case, so
 * entries keep their order while "cost" and "COST" cannot both appear.
 */
#include "field_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <sstream>
#include <string>

#include "tool_error.h"

namespace korval::cli {
namespace {

constexpr std::size_t kMaxNameLength = 10;
constexpr int kMaxCharacterLength = 254;
constexpr int kMaxNumberLength = 20;
constexpr int kDateLength = 8;

[[noreturn]] void Refuse(const std::string& entry, const std::string& reason) {
  throw ToolError("--fields", "reading the field \"" + entry + "\"", reason);
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Names that key expressions can use: a letter, then letters, digits and "_".
bool IsFieldName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (std::isalpha(static_cast<unsigned char>(name[0])) == 0) return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}

int Number(const std::string& entry, const std::string& word, const char* what) {
  int value = 0;
  // from_chars takes no leading "+" or blanks and must consume the whole word, so "8x" or "+8" is
  // refused here, while "-3" passes and is left to the range checks in ParseField.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) {
    Refuse(entry, "the " + std::string(what) + " \"" + word + "\" is not a whole number");
  }
  return value;
}

Field ParseField(const std::string& entry) {
  std::istringstream words(entry);
  std::vector<std::string> parts;
  for (std::string word; words >> word;) parts.push_back(word);
  if (parts.size() < 2 || parts.size() > 4) {
    Refuse(entry, "expected NAME TYPE LENGTH [DECIMALS]");
  }
  Field field;
  field.name = parts[0];
  if (!IsFieldName(field.name)) {
    Refuse(entry, "a field name is 1 to 10 letters, digits or _, beginning with a letter");
  }
  const std::string type = Upper(parts[1]);
  if (type.size() != 1 || std::string_view("CNFDL").find(type[0]) == std::string_view::npos) {
    Refuse(entry, "the type is C (characters), N or F (number), D (date) or L (logical)");
  }
  field.type = type[0];
  const bool fixedLength = field.type == 'D' || field.type == 'L';
  const int fixed = field.type == 'D' ? kDateLength : 1;
  // Dates and logicals may leave out the length (a date gets 8, a logical 1); C, N and F get 0
  // here, which the range check below refuses, so they must give one.
  const int length =
      parts.size() > 2 ? Number(entry, parts[2], "length") : (fixedLength ? fixed : 0);
  const int decimals = parts.size() > 3 ? Number(entry, parts[3], "decimal count") : 0;
  const bool numeric = field.type == 'N' || field.type == 'F';
  if (fixedLength && length != fixed) {
    Refuse(entry, "a " + type + " field is " + std::to_string(fixed) + " long");
  }
  const int maxLength = numeric ? kMaxNumberLength : kMaxCharacterLength;
  if (length < 1 || length > maxLength) {
    Refuse(entry, "the length of a " + type + " field is 1 to " + std::to_string(maxLength));
  }
  // E.g. "COST N 8 2" passes (2 < 8) but "COST N 2 2" and "NAME C 10 1" are refused; a decimal
  // count of 0 is accepted for every type.
  if (decimals != 0 && (!numeric || decimals < 0 || decimals >= length)) {
    Refuse(entry, "decimals belong to numbers and leave room for the point: 0 to length - 1");
  }
  field.length = length;
  field.decimals = decimals;
  return field;
}

}  // namespace

std::vector<Field> ParseFieldList(std::string_view list) {
  std::vector<Field> fields;
  std::set<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    // With no further comma the entry runs to the end, and start then steps one past the end,
    // which ends the loop.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string entry(list.substr(start, comma - start));
    start = comma + 1;
    if (entry.find_first_not_of(" \t") == std::string::npos) {
      // Only a blank final entry after at least one field is let through, so one trailing comma is
      // fine, while an empty list, ",," or a leading comma is refused.
      if (comma == list.size() && !fields.empty()) break;
      Refuse(entry, "an empty field entry");
    }
    Field field = ParseField(entry);
    if (!names.insert(Upper(field.name)).second) Refuse(entry, "the name is used twice");
    fields.push_back(field);
  }
  return fields;
}

}  // namespace korval::cli
