#include "output_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace demo {
namespace {

std::string FixedText(double value, int decimals) {
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length <= 0) return "?";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  text.pop_back();
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  if (text.size() > width) return "%" + text;
  return std::string(width - text.size(), ' ') + text;
}

std::string AsText(const FormatValue& value) {
  if (!value.IsNumber()) return std::string(value.Text());
  return NumberText(std::llround(value.Number()));
}

// Width of the text field "\  \" opening at pattern[start], or 0 when no
// closing backslash follows the blanks (the backslash is then plain text).
std::size_t TextFieldWidth(std::string_view pattern, std::size_t start) {
  std::size_t end = start + 1;
  while (end < pattern.size() && pattern[end] == ' ') ++end;
  if (end >= pattern.size() || pattern[end] != '\\') return 0;
  return end - start + 1;
}

std::size_t RunOfHashes(std::string_view pattern, std::size_t start) {
  std::size_t end = start;
  while (end < pattern.size() && pattern[end] == '#') ++end;
  return end - start;
}

}  // namespace

NumberChars::NumberChars(std::int64_t value) {
  char* next = text_.data();
  if (value >= 0) *next++ = ' ';
  next = std::to_chars(next, text_.data() + text_.size() - 1, value).ptr;
  *next++ = ' ';
  size_ = static_cast<std::size_t>(next - text_.data());
}

std::string NumberText(std::int64_t value) { return std::string(NumberChars(value).View()); }

std::string FormatTemplate(std::string_view pattern, std::initializer_list<FormatValue> values) {
  std::string out;
  const FormatValue* next = values.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const std::size_t textWidth = c == '\\' ? TextFieldWidth(pattern, i) : 0;
    if (c != '#' && c != '&' && textWidth == 0) {
      out += c;
      ++i;
      continue;
    }
    if (next == values.end()) break;
    const FormatValue& value = *next++;
    if (c == '&') {
      out += AsText(value);
      ++i;
    } else if (textWidth > 0) {
      std::string field = AsText(value).substr(0, textWidth);
      field.resize(textWidth, ' ');
      out += field;
      i += textWidth;
    } else {
      std::size_t width = RunOfHashes(pattern, i);
      std::size_t decimals = 0;
      if (i + width + 1 < pattern.size() && pattern[i + width] == '.' &&
          pattern[i + width + 1] == '#') {
        decimals = RunOfHashes(pattern, i + width + 1);
        width += 1 + decimals;
      }
      i += width;
      out += value.IsNumber()
                 ? RightAligned(FixedText(value.Number(), static_cast<int>(decimals)), width)
                 : std::string(value.Text());
    }
  }
  return out;
}

}  // namespace demo
