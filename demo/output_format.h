// The demonstration's number output rules and format templates, turned into
// text once here so that every console writes exactly the same characters.
#ifndef KORVAL_DEMO_OUTPUT_FORMAT_H
#define KORVAL_DEMO_OUTPUT_FORMAT_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace demo {

// A number is written with a leading blank (or "-" when negative) and one
// trailing blank: 5 -> " 5 ", -2 -> "-2 ".
std::string NumberText(std::int64_t value);

// The same characters, held here instead of in an allocated string: the
// running counters write one number per record.
class NumberChars {
 public:
  explicit NumberChars(std::int64_t value);
  std::string_view View() const { return {text_.data(), size_}; }

 private:
  std::array<char, 24> text_{};  // sign or blank, 19 digits, blank
  std::size_t size_ = 0;
};

// One value for a format template: a number or a text (raw record bytes are
// taken as text). A text is only viewed, so it must outlive the call.
class FormatValue {
 public:
  template <typename Number>
  requires(std::is_arithmetic_v<Number> && !std::is_same_v<Number, bool> &&
           !std::is_same_v<Number, char>) FormatValue(Number number)
      : isNumber_(true), number_(static_cast<double>(number)) {}
  FormatValue(std::string_view text) : text_(text) {}
  FormatValue(const char* text) : text_(text) {}
  FormatValue(const std::string& text) : text_(text) {}
  FormatValue(std::span<const std::uint8_t> bytes)
      : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}
  FormatValue(std::span<std::uint8_t> bytes) : FormatValue(std::span<const std::uint8_t>(bytes)) {}

  bool IsNumber() const { return isNumber_; }
  double Number() const { return number_; }
  std::string_view Text() const { return text_; }

 private:
  bool isNumber_ = false;
  double number_ = 0;
  std::string_view text_;
};

// Writes values through a template. Fields, each taking the next value:
//   "#" run, optionally "." and a "#" run: a number right-aligned in the
//     width of the whole field, rounded to as many decimals as "#" follow the
//     "."; a value too wide for the field is written in full behind "%";
//   "&": a text, whole;
//   backslash, n-2 blanks, backslash: a text in exactly n positions, cut or
//     padded with blanks on the right.
// Every other character is written as it stands. Output stops at the first
// field that has no value left; values beyond the last field are ignored. A
// number given to a text field is written by the number output rules; a text
// given to a number field is written as it stands.
std::string FormatTemplate(std::string_view pattern, std::initializer_list<FormatValue> values);

// A template taken apart once, for one written per record: the same output
// as FormatTemplate, appended to out.
class CompiledTemplate {
 public:
  explicit CompiledTemplate(std::string_view pattern);
  void AppendTo(std::string& out, std::initializer_list<FormatValue> values) const;

 private:
  enum class Kind { Literal, Number, Text, WholeText };
  struct Piece {
    Kind kind;
    std::string literal;  // Literal: the characters as they stand
    std::size_t width;    // Number, Text: the field's positions
    int decimals;         // Number: digits after the point
  };
  std::vector<Piece> pieces_;
};

}  // namespace demo

#endif
