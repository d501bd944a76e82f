#include "field_values.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "field_text.h"

namespace korval::cli {
namespace {

constexpr std::int16_t kFits = 0;

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Describe(const FieldInfo& field) {
  std::string text = field.name + " (" + field.type + " " + std::to_string(field.length);
  if (field.decimals > 0) text += " " + std::to_string(field.decimals);
  return text + ")";
}

std::string TooWide(std::string_view value, const FieldInfo& field) {
  return "the value \"" + std::string(value) + "\" does not fit the field " + Describe(field);
}

bool ParseNumber(std::string_view text, double& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// YYYY-MM-DD or YYYYMMDD, a real date, as its eight digits.
bool DateDigits(std::string_view text, std::string& digits) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
             std::string(text.substr(8, 2));
  } else if (text.size() == 8) {
    digits = std::string(text);
  } else {
    return false;
  }
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::chrono::year_month_day date{
      std::chrono::year{std::stoi(digits.substr(0, 4))},
      std::chrono::month{static_cast<unsigned>(std::stoi(digits.substr(4, 2)))},
      std::chrono::day{static_cast<unsigned>(std::stoi(digits.substr(6, 2)))}};
  return date.ok();
}

char LogicalMark(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  if (lower == "t" || lower == "y" || lower == "true" || lower == "yes" || lower == "1") return 'T';
  if (lower == "f" || lower == "n" || lower == "false" || lower == "no" || lower == "0") return 'F';
  if (lower == "?") return '?';
  return '\0';
}

}  // namespace

std::string PlaceValue(const OpenedTable& table, int fieldNumber, std::string_view value,
                       std::span<std::uint8_t> record) {
  const FieldInfo& field = table.fields()[static_cast<std::size_t>(fieldNumber - 1)];
  const auto bytes = record.subspan(static_cast<std::size_t>(field.offset),
                                    static_cast<std::size_t>(field.length));
  std::fill(bytes.begin(), bytes.end(), ' ');
  std::string text;
  if (IsNumericType(field.type)) {
    const std::string_view number = Trimmed(value);
    if (!number.empty()) {
      double parsed = 0;
      if (!ParseNumber(number, parsed)) {
        return "the value \"" + std::string(value) + "\" is not a number";
      }
      std::int16_t status = kFits;
      text = FormatNumericField(table.handle(), static_cast<std::int16_t>(fieldNumber), parsed,
                                status);
      if (status != kFits) return TooWide(value, field);
    }
  } else if (field.type == 'D') {
    const std::string_view date = Trimmed(value);
    if (!date.empty() && !DateDigits(date, text)) {
      return "the value \"" + std::string(value) + "\" is not a date (YYYY-MM-DD)";
    }
  } else if (field.type == 'L') {
    const std::string_view mark = Trimmed(value);
    if (!mark.empty()) {
      const char logical = LogicalMark(mark);
      if (logical == '\0') {
        return "the value \"" + std::string(value) + "\" is not a logical (T, F or ?)";
      }
      text = std::string(1, logical);
    }
  } else {
    text = value;
  }
  if (text.size() > bytes.size()) return TooWide(value, field);
  std::copy(text.begin(), text.end(), bytes.begin());
  return {};
}

}  // namespace korval::cli
