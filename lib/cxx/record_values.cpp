// Record: fields read and written as numbers, dates and logicals.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace {

using Place = detail::RecordAccess::FieldPlace;

// Gives the raw, untrimmed bytes of the field. The view stays valid only while bytes_ is not
// resized.
std::string_view FieldText(const std::vector<std::uint8_t>& bytes, const Field& field) {
  return {reinterpret_cast<const char*>(bytes.data()) + field.offset,
          static_cast<std::size_t>(field.length)};
}

// Trims blanks only, unlike Record::text, which also trims NULs. For example "  12.50 " gives
// "12.50".
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// types is a set of letters: "NF" accepts a field of type N or F.
void RequireType(const Place& place, std::string_view types, std::string_view action) {
  if (types.find(place.field.type) == std::string_view::npos) {
    detail::FailValue(place, action, "the field is not of type " + std::string(types));
  }
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Formats the caller's value in its shortest round-trip form for error messages.
std::string Shortest(double value) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

// Rounds half away from zero to the field's decimals. Values too large to
// carry digits at that scale are whole there already.
double RoundedToDecimals(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // Rounding cannot change infinities, NaN, or doubles of 2^52 and above, which carry no
  // fractional bits, so they pass through unchanged. For example, with 1 decimal, 1.25 scales to
  // 12.5, rounds to 13 and gives 1.3; -1.25 gives -1.3.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p52) return value;
  // Adding 0.0 turns a negative zero into zero, which has no "-".
  return std::round(scaled) / scale + 0.0;
}

}  // namespace

std::optional<double> Record::number(FieldId field) const {
  constexpr std::string_view kAction = "read a number";
  const Place place = detail::RecordAccess::locate(*this, field, kAction);
  RequireType(place, "NF", kAction);
  const std::string_view text = Trimmed(FieldText(bytes_, place.field));
  // Other writers fill a field with "*" for a value that did not fit.
  if (text.find_first_not_of('*') == std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be consumed. "12.5x" fails, and so does a leading "+", which
  // std::from_chars does not accept.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
    detail::FailValue(place, kAction, Quoted(text) + " is not a number");
  }
  return value;
}

Record& Record::set(FieldId field, double value) {
  constexpr std::string_view kAction = "write a number";
  const Place place = detail::RecordAccess::locate(*this, field, kAction);
  RequireType(place, "NF", kAction);
  std::int16_t status = 0;
  const std::string text = FormatNumberText(
      RoundedToDecimals(value, place.field.decimals), static_cast<std::int16_t>(place.field.length),
      static_cast<std::int16_t>(place.field.decimals), status);
  // Both a failure status and a text of any other width are refused. Because the text must fill
  // exactly the field's length, the copy below needs no padding. The message shows the value
  // before rounding.
  if (status != 0 || text.size() != static_cast<std::size_t>(place.field.length)) {
    detail::FailValue(place, kAction, Shortest(value) + " does not fit");
  }
  std::ranges::copy(text, bytes_.begin() + place.field.offset);
  return *this;
}

Record& Record::set_integer(FieldId field, long long value) {
  const auto converted = static_cast<double>(value);
  // Integers beyond 2^53 may have no double of their own.
  if (converted >= 0x1p63 || static_cast<long long>(converted) != value) {
    const Place place = detail::RecordAccess::locate(*this, field, "write a number");
    detail::FailValue(place, "write a number", std::to_string(value) + " has too many digits");
  }
  return set(field, converted);
}

Record& Record::set_unsigned(FieldId field, unsigned long long value) {
  const auto converted = static_cast<double>(value);
  // ULLONG_MAX converts to exactly 2^64, so that bound is tested before the value is converted
  // back.
  if (converted >= 0x1p64 || static_cast<unsigned long long>(converted) != value) {
    const Place place = detail::RecordAccess::locate(*this, field, "write a number");
    detail::FailValue(place, "write a number", std::to_string(value) + " has too many digits");
  }
  return set(field, converted);
}

std::optional<std::chrono::year_month_day> Record::date(FieldId field) const {
  constexpr std::string_view kAction = "read a date";
  const Place place = detail::RecordAccess::locate(*this, field, kAction);
  RequireType(place, "D", kAction);
  const std::string_view text = FieldText(bytes_, place.field);
  // A field of only blanks and zeros, such as "00000000", holds no date.
  if (text.find_first_not_of(" 0") == std::string_view::npos) return std::nullopt;
  int parts[3] = {};
  const std::size_t widths[3] = {4, 2, 2};
  std::size_t at = 0;
  bool digits = text.size() == 8;
  // Reads YYYYMMDD in widths 4, 2 and 2. A field that is not 8 bytes long skips the loop and
  // fails. A blank inside a part, as in " 2024", stops the parse and fails.
  for (std::size_t k = 0; digits && k < 3; at += widths[k], ++k) {
    const auto parsed = std::from_chars(text.data() + at, text.data() + at + widths[k], parts[k]);
    digits = parsed.ec == std::errc() && parsed.ptr == text.data() + at + widths[k];
  }
  const std::chrono::year_month_day date{std::chrono::year(parts[0]),
                                         std::chrono::month(static_cast<unsigned>(parts[1])),
                                         std::chrono::day(static_cast<unsigned>(parts[2]))};
  // The date is built from zero parts when parsing stopped, but it is never returned then.
  // date.ok() refuses impossible dates such as "20230229" or a month of 13.
  if (!digits || !date.ok()) detail::FailValue(place, kAction, Quoted(text) + " is not a date");
  return date;
}

Record& Record::set(FieldId field, std::chrono::year_month_day date) {
  constexpr std::string_view kAction = "write a date";
  const Place place = detail::RecordAccess::locate(*this, field, kAction);
  RequireType(place, "D", kAction);
  const int year = static_cast<int>(date.year());
  // Years 0 to 9999 keep the text at four digits, and the length test guarantees the eight bytes
  // written fit the field.
  if (!date.ok() || year < 0 || year > 9999 || place.field.length != 8) {
    detail::FailValue(place, kAction, "not a date of the years 0 to 9999");
  }
  // snprintf writes eight digits plus a NUL, hence nine bytes. Only the eight digits are copied.
  char text[9];
  std::snprintf(text, sizeof text, "%04d%02u%02u", year, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  std::copy(text, text + 8, bytes_.begin() + place.field.offset);
  return *this;
}

std::optional<bool> Record::logical(FieldId field) const {
  constexpr std::string_view kAction = "read a logical";
  const Place place = detail::RecordAccess::locate(*this, field, kAction);
  RequireType(place, "L", kAction);
  const std::string_view text = FieldText(bytes_, place.field);
  // Only the first byte is examined. A field of length zero has no byte and reads as no value.
  if (text.empty()) return std::nullopt;
  const char mark = text.front();
  if (std::string_view("TtYy").find(mark) != std::string_view::npos) return true;
  if (std::string_view("FfNn").find(mark) != std::string_view::npos) return false;
  // "?" and a blank both mean an unknown value. Any other byte fails.
  if (mark == '?' || mark == ' ') return std::nullopt;
  detail::FailValue(place, kAction, Quoted(std::string_view(&mark, 1)) + " is not a logical");
}

Record& Record::set(FieldId field, bool value) {
  constexpr std::string_view kAction = "write a logical";
  const Place place = detail::RecordAccess::locate(*this, field, kAction);
  RequireType(place, "L", kAction);
  if (place.field.length < 1) detail::FailValue(place, kAction, "the field has no byte");
  auto target = bytes_.begin() + place.field.offset;
  *target = value ? 'T' : 'F';
  // In a field longer than one byte, the bytes after the mark are blanked.
  std::fill_n(target + 1, place.field.length - 1, ' ');
  return *this;
}

}  // namespace korval
