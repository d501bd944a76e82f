// The text of a number for one numeric field: right-aligned in the field
// width with the field's decimals, excess decimals cut (never rounded), and a
// status that tells what the text lost.
#include <charconv>
#include <cmath>
#include <string>

#include "korval.h"
#include "table/number_text.h"

namespace korval {
namespace {

constexpr std::int16_t kIntegerDigitsLost = 1;
constexpr std::int16_t kDecimalsMisplaced = 2;
constexpr std::int16_t kNeedsExponent = 3;
constexpr std::int16_t kNotNumeric = 4;

using Length = std::ptrdiff_t;

std::string RightAligned(const std::string& text, Length width) {
  const auto size = static_cast<Length>(text.size());
  if (size >= width) return text.substr(0, static_cast<std::size_t>(width));
  return std::string(static_cast<std::size_t>(width - size), ' ') + text;
}

// W "#" characters with a "." D places from the end when D is above 0 and
// leaves room for it.
std::string Overflow(Length width, Length decimals) {
  std::string text(static_cast<std::size_t>(width), '#');
  if (decimals > 0 && width - decimals >= 1) {
    text[static_cast<std::size_t>(width - decimals - 1)] = '.';
  }
  return text;
}

// 1-based position of the first "." in text, 0 when there is none.
Length PointPosition(const std::string& text) {
  const std::size_t at = text.find('.');
  return at == std::string::npos ? 0 : static_cast<Length>(at) + 1;
}

// The number a text of sign, digits and at most one "." stands for; missing
// digits count as 0, so "-." is zero.
double DenotedNumber(const std::string& text) {
  std::string normal;
  std::size_t at = 0;
  if (!text.empty() && text.front() == '-') {
    normal = "-";
    at = 1;
  }
  const std::size_t point = text.find('.');
  const std::string integerPart = text.substr(at, point == std::string::npos ? point : point - at);
  const std::string fractionPart = point == std::string::npos ? "" : text.substr(point + 1);
  normal +=
      (integerPart.empty() ? "0" : integerPart) + "." + (fractionPart.empty() ? "0" : fractionPart);
  double number = 0;
  std::from_chars(normal.data(), normal.data() + normal.size(), number);
  return number;
}

// For a field without decimals: whether the width cut off part of the text in
// front of the "." (integer digits or the sign).
bool IntegerPartCut(const std::string& text, Length width) {
  const std::size_t point = text.find('.');
  const auto integerLength = static_cast<Length>(point == std::string::npos ? text.size() : point);
  return integerLength > width;
}

// The text of value in a field of width characters with decimals.
std::string NumberInWidth(double value, Length width, Length decimals, std::int16_t& status) {
  // Infinities and NaN have no digits at all; they overflow like values that
  // need an exponent.
  std::string text = std::isfinite(value) ? detail::NumberText(value) : "D";
  if (text.find('D') != std::string::npos) {
    status = kNeedsExponent;
    return Overflow(width, decimals);
  }

  Length length = static_cast<Length>(text.size());
  Length point = PointPosition(text);
  if (decimals > 0 && point == 0) {
    text += '.';
    point = ++length;
  }
  const Length missing = point + decimals - length;  // negative: decimals in excess
  if (missing > 0) text.append(static_cast<std::size_t>(missing), '0');
  if (missing < 0) {
    // Keep the text up to the last wanted decimal (or up to the "." for a
    // field without decimals), but no more than the width. A cut to one
    // character or none is not made.
    Length keep = decimals == 0 ? point - 1 : point + decimals;
    if (width < keep) keep = width;
    if (keep > 1) text.resize(static_cast<std::size_t>(keep));
  }
  const std::string result = RightAligned(text, width);

  if (std::fabs(DenotedNumber(text) - value) > 1) {
    status = kIntegerDigitsLost;
  } else if (decimals > 0) {
    // The "." must stand exactly D places from the end of the field.
    if (width - PointPosition(result) != decimals) status = kDecimalsMisplaced;
  } else if (IntegerPartCut(text, width)) {
    // A field without decimals has no "." to check; a whole number that fits
    // leaves the status alone, one that the width cut does not.
    status = kDecimalsMisplaced;
  }
  return result;
}

}  // namespace

std::string FormatNumericField(TableHandle handle, std::int16_t fieldNumber, double value,
                               std::int16_t& status) {
  FieldDef field;
  const StatusCode found = GetFieldDef(handle, fieldNumber, field);
  if (found != 0) {
    status = found;
    return {};
  }
  if (field.type != 'N') {
    status = kNotNumeric;
    return RightAligned("0", field.length);
  }
  return NumberInWidth(value, field.length, field.decimals, status);
}

std::string FormatNumberText(double value, std::int16_t length, std::int16_t decimals,
                             std::int16_t& status) {
  constexpr std::int16_t kMaxFieldLength = 255;
  if (length < 1 || length > kMaxFieldLength || decimals < 0 || decimals > kMaxFieldLength) {
    status = Status::FieldDefinitionOutOfRange;
    return {};
  }
  return NumberInWidth(value, length, decimals, status);
}

}  // namespace korval
