// What the bytes of one field say, in the forms the output formats need.
#ifndef KORVAL_CLI_FIELD_TEXT_H
#define KORVAL_CLI_FIELD_TEXT_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "korval.hpp"

namespace korval::cli {

// A record is deleted when its first byte is "*"; any other byte means live.
bool IsDeleted(std::span<const std::uint8_t> record);

// Numeric fields hold right-aligned text; the other types read from the left.
bool IsNumericType(char type);

// Appends the field's value as text: character and other fields without
// trailing blanks or NUL padding, numbers without the blanks that align
// them and as plain decimals (".25" reads 0.25; text that is no number as
// stored), a date field's eight digits as YYYY-MM-DD (other date text as
// stored, trimmed), logicals as stored.
void AppendFieldText(std::string& out, const Field& field, std::span<const std::uint8_t> record);

// Appends text as a JSON string. Text that is valid UTF-8 passes through;
// any other byte is read as Latin-1, so that every byte keeps a character.
void AppendJsonString(std::string& out, std::string_view text);

// Appends the value that AppendFieldText gave as a JSON value: numbers as
// numbers (null when blank, a string when the field holds no number),
// logicals as true, false or null, blank dates as null, everything else as
// a string.
void AppendJsonValue(std::string& out, const Field& field, std::string_view fieldText);

}  // namespace korval::cli

#endif
