// Values from text into the fields of a record image, the way `list` shows
// them back: characters left-aligned, numbers through the library's numeric
// field text, dates as YYYY-MM-DD (or YYYYMMDD), logicals as T, F or ?.
#ifndef KORVAL_CLI_FIELD_VALUES_H
#define KORVAL_CLI_FIELD_VALUES_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "opened_files.h"

namespace korval::cli {

// Writes value into field number fieldNumber (from 1) of record, a record
// image of table. Returns an empty text, or why the value does not fit the
// field (and then the field's bytes are unspecified).
std::string PlaceValue(const OpenedTable& table, int fieldNumber, std::string_view value,
                       std::span<std::uint8_t> record);

}  // namespace korval::cli

#endif
