#include "output_format.h"

#include <array>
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

void AppendRightAligned(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() > width) {
    out += '%';
  } else {
    out.append(width - text.size(), ' ');
  }
  out += text;
}

// A number field. A whole number from 0 up without decimals (every record
// number) is written with to_chars, which gives the digits "%.0f" would.
void AppendNumberField(std::string& out, double value, int decimals, std::size_t width) {
  if (decimals == 0 && value >= 0 && !std::signbit(value) && value < 1e15 &&
      value == std::floor(value)) {
    std::array<char, 24> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                    static_cast<std::int64_t>(value))
                          .ptr;
    AppendRightAligned(out, std::string_view(digits.data(), end), width);
    return;
  }
  AppendRightAligned(out, FixedText(value, decimals), width);
}

// A value in a text field: a text as it stands, a number by the number output rules.
void AppendText(std::string& out, const FormatValue& value) {
  if (value.IsNumber()) {
    out += NumberChars(std::llround(value.Number())).View();
  } else {
    out += value.Text();
  }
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

// Splitting the pattern: runs of plain characters become literal pieces,
// each field a piece of its own.
CompiledTemplate::CompiledTemplate(std::string_view pattern) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const std::size_t textWidth = c == '\\' ? TextFieldWidth(pattern, i) : 0;
    if (c == '&') {
      pieces_.push_back({Kind::WholeText, {}, 0, 0});
      ++i;
    } else if (textWidth > 0) {
      pieces_.push_back({Kind::Text, {}, textWidth, 0});
      i += textWidth;
    } else if (c == '#') {
      std::size_t width = RunOfHashes(pattern, i);
      std::size_t decimals = 0;
      if (i + width + 1 < pattern.size() && pattern[i + width] == '.' &&
          pattern[i + width + 1] == '#') {
        decimals = RunOfHashes(pattern, i + width + 1);
        width += 1 + decimals;
      }
      pieces_.push_back({Kind::Number, {}, width, static_cast<int>(decimals)});
      i += width;
    } else {
      if (pieces_.empty() || pieces_.back().kind != Kind::Literal) {
        pieces_.push_back({Kind::Literal, {}, 0, 0});
      }
      pieces_.back().literal += c;
      ++i;
    }
  }
}

void CompiledTemplate::AppendTo(std::string& out, std::initializer_list<FormatValue> values) const {
  const FormatValue* next = values.begin();
  for (const Piece& piece : pieces_) {
    if (piece.kind == Kind::Literal) {
      out += piece.literal;
      continue;
    }
    if (next == values.end()) return;
    const FormatValue& value = *next++;
    switch (piece.kind) {
      case Kind::WholeText:
        AppendText(out, value);
        break;
      case Kind::Text: {
        const std::size_t start = out.size();
        AppendText(out, value);
        out.resize(start + piece.width, ' ');  // cut or padded to the field
        break;
      }
      default:
        if (value.IsNumber()) {
          AppendNumberField(out, value.Number(), piece.decimals, piece.width);
        } else {
          out += value.Text();
        }
        break;
    }
  }
}

std::string FormatTemplate(std::string_view pattern, std::initializer_list<FormatValue> values) {
  std::string out;
  CompiledTemplate(pattern).AppendTo(out, values);
  return out;
}

}  // namespace demo
