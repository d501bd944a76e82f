// Values from text into the fields of a record, the way `list` shows them
// back: characters left-aligned, numbers in the field's numeric text, dates
// as YYYY-MM-DD (or YYYYMMDD), logicals as T, F or ?. The record writes
// them as the C++ layer does, refusing what does not fit.
#ifndef KORVAL_CLI_FIELD_VALUES_H
#define KORVAL_CLI_FIELD_VALUES_H

#include <cstddef>
#include <string>
#include <string_view>

#include "korval.hpp"

namespace korval::cli {

// Writes value into the field at position (from 0) of record. Returns an
// empty text, or why the value does not fit the field (and then the field
// is as it was).
std::string PlaceValue(Record& record, std::size_t position, std::string_view value);

}  // namespace korval::cli

#endif
