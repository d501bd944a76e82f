/*
 * Parses user text into a Record's fields by field type and returns the reason for a refusal
 * instead of throwing. PlaceValue sends number, date and logical fields through PlaceTypedValue.
 * That function trims the text, treats blank text as no value, and converts with ParseNumber,
 * ParseDate or LogicalMark before calling the record's typed set. Character text goes to set
 * unchanged, blanks included. A library Error with status FieldValueInvalid from set or clear
 * becomes a message naming the field; any other error is rethrown.
 */
#include "field_values.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

#include "field_text.h"

namespace korval::cli {
namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Only spaces are trimmed; a tab stays and makes the text no number, date or logical.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Describe(const Field& field) {
  // E.g. "COST (N 8 2)" or "NAME (C 10)": decimals appear only when above zero.
  std::string text = field.name + " (" + field.type + " " + std::to_string(field.length);
  if (field.decimals > 0) text += " " + std::to_string(field.decimals);
  return text + ")";
}

std::string Quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

std::optional<double> ParseNumber(std::string_view text) {
  // from_chars takes a minus but no plus, so one leading "+" is dropped first; "inf" and "nan"
  // parse but are refused as not finite, and exponents such as "1e3" are accepted.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// YYYY-MM-DD or YYYYMMDD, a real date.
std::optional<std::chrono::year_month_day> ParseDate(std::string_view text) {
  std::string digits;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
             std::string(text.substr(8, 2));
  } else if (text.size() == 8) {
    digits = std::string(text);
  }
  if (digits.size() != 8 ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{
      std::chrono::year{std::stoi(digits.substr(0, 4))},
      std::chrono::month{static_cast<unsigned>(std::stoi(digits.substr(4, 2)))},
      std::chrono::day{static_cast<unsigned>(std::stoi(digits.substr(6, 2)))}};
  // Eight digits still need a real calendar date: month 13, or day 31 in a 30-day month, is
  // refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

char LogicalMark(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    // Only ASCII letters are lowered, so "YES", "Yes" and "yes" all give 'T'.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  });
  if (lower == "t" || lower == "y" || lower == "true" || lower == "yes" || lower == "1") return 'T';
  if (lower == "f" || lower == "n" || lower == "false" || lower == "no" || lower == "0") return 'F';
  if (lower == "?") return '?';
  return '\0';
}

// Writes the value of a field of a type whose blank text means no value;
// an empty text, or why the value is none of that type.
std::string PlaceTypedValue(Record& record, std::size_t position, const Field& field,
                            std::string_view value) {
  const std::string_view text = Trimmed(value);
  if (text.empty()) {
    record.clear(position);
  } else if (IsNumericType(field.type)) {
    const std::optional<double> number = ParseNumber(text);
    if (!number) return "the value " + Quoted(value) + " is not a number";
    record.set(position, *number);
  } else if (field.type == 'D') {
    const auto date = ParseDate(text);
    if (!date) return "the value " + Quoted(value) + " is not a date (YYYY-MM-DD)";
    record.set(position, *date);
  } else {
    const char mark = LogicalMark(text);
    if (mark == '\0') return "the value " + Quoted(value) + " is not a logical (T, F or ?)";
    if (mark == '?') {
      // Not yet known: stored as "?", which reads as no value.
      record.clear(position);
      // The '?' overwrites only the field's first byte, at the field's offset in the record's
      // bytes, after clear has run.
      record.mutable_bytes()[static_cast<std::size_t>(field.offset)] = '?';
    } else {
      record.set(position, mark == 'T');
    }
  }
  return {};
}

}  // namespace

std::string PlaceValue(Record& record, std::size_t position, std::string_view value) {
  const Field& field = record.fields()[position];
  try {
    if (IsNumericType(field.type) || field.type == 'D' || field.type == 'L') {
      return PlaceTypedValue(record, position, field, value);
    }
    record.set(position, value);
    return {};
  } catch (const Error& error) {
    if (error.status() != Status::FieldValueInvalid) throw;
    return "the value " + Quoted(value) + " does not fit the field " + Describe(field);
  }
}

}  // namespace korval::cli
