/*
 * Turns the raw bytes of one field in a record into text and into JSON. AppendFieldText cuts the
 * field's bytes out of the record by its offset and length, strips padding, and normalizes numbers
 * and eight-digit dates. AppendJsonValue then takes that text and picks a JSON number, boolean,
 * null or string by field type, with AppendJsonString escaping strings byte by byte. IsDecimal
 * accepts every form AppendDecimal writes, so a normalized number becomes a bare JSON number.
 */
#include "field_text.h"

#include <cstdio>

namespace korval::cli {
namespace {

constexpr std::size_t kDateDigits = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Blanks and NUL bytes both count as padding, so a field filled with either reads as empty.
bool IsPadding(std::uint8_t byte) { return byte == ' ' || byte == '\0'; }

// There is no bounds check: the record must hold at least offset + length bytes for the field.
std::string_view Bytes(const Field& field, std::span<const std::uint8_t> record) {
  const auto* start = reinterpret_cast<const char*>(record.data()) + field.offset;
  return {start, static_cast<std::size_t>(field.length)};
}

std::string_view TrimmedRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsPadding(static_cast<std::uint8_t>(text[end - 1]))) --end;
  return text.substr(0, end);
}

std::string_view TrimmedLeft(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsPadding(static_cast<std::uint8_t>(text[start]))) ++start;
  return text.substr(start);
}

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Appends text as a plain decimal number ("-.5" gives -0.5, "12." gives 12,
// "+007" gives 7: a form every reader of numbers takes), or returns false
// when text is no decimal number and appends nothing.
bool AppendDecimal(std::string& out, std::string_view text) {
  std::string_view sign;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    if (text[0] == '-') sign = "-";
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // A bare sign, an empty text or a lone "." has neither part and is refused; "5." and ".5" each
  // have one part.
  if (whole.empty() && fraction.empty()) return false;
  if (!AllDigits(whole) || !AllDigits(fraction)) return false;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  out += sign;
  out += whole.empty() ? std::string_view("0") : whole;
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return true;
}

// Whether text is a decimal number as AppendDecimal writes them.
bool IsDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  if (whole.empty() || !AllDigits(whole)) return false;
  // A point must be followed by at least one digit, so "12." is refused here; AppendDecimal never
  // writes that form.
  return point == std::string_view::npos ||
         (point + 1 < text.size() && AllDigits(text.substr(point + 1)));
}

// Length of the valid UTF-8 sequence at the start of text, 0 when the first
// byte does not begin one.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text, or with a following byte outside 0x80 to 0xBF,
  // counts as no sequence, so its lead byte is escaped on its own.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void AppendEscaped(std::string& out, unsigned code) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", code);
  out += escape;
}

}  // namespace

bool IsDeleted(std::span<const std::uint8_t> record) { return !record.empty() && record[0] == '*'; }

bool IsNumericType(char type) { return type == 'N' || type == 'F'; }

void AppendFieldText(std::string& out, const Field& field, std::span<const std::uint8_t> record) {
  const std::string_view bytes = TrimmedRight(Bytes(field, record));
  if (IsNumericType(field.type)) {
    const std::string_view number = TrimmedLeft(bytes);
    // Text that is no decimal number, such as "1e5" or "N/A", is kept as stored, only trimmed.
    if (!AppendDecimal(out, number)) out += number;
  } else if (field.type == 'D' && bytes.size() == kDateDigits && AllDigits(bytes)) {
    out += bytes.substr(0, 4);
    out += '-';
    out += bytes.substr(4, 2);
    out += '-';
    out += bytes.substr(6, 2);
  } else {
    out += bytes;
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const auto byte = static_cast<std::uint8_t>(text[0]);
    std::size_t used = 1;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(out, byte);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (const std::size_t length = Utf8SequenceLength(text); length > 0) {
      out += text.substr(0, length);
      used = length;
    } else {
      AppendEscaped(out, byte);
    }
    text.remove_prefix(used);
  }
  out += '"';
}

void AppendJsonValue(std::string& out, const Field& field, std::string_view fieldText) {
  if (IsNumericType(field.type)) {
    if (fieldText.empty()) {
      out += "null";
    } else if (IsDecimal(fieldText)) {
      out += fieldText;
    } else {
      AppendJsonString(out, fieldText);
    }
  } else if (field.type == 'D' && fieldText.empty()) {
    out += "null";
  } else if (field.type == 'L') {
    // Only a single character counts: "T" gives true, while "?", "True" or a blank field gives
    // null.
    const char mark = fieldText.empty() ? ' ' : fieldText[0];
    if (fieldText.size() == 1 && (mark == 'T' || mark == 't' || mark == 'Y' || mark == 'y')) {
      out += "true";
    } else if (fieldText.size() == 1 &&
               (mark == 'F' || mark == 'f' || mark == 'N' || mark == 'n')) {
      out += "false";
    } else {
      out += "null";
    }
  } else {
    AppendJsonString(out, fieldText);
  }
}

}  // namespace korval::cli
