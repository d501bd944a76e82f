// Compiling a key expression against the fields of an open table.
#ifndef KORVAL_INDEX_TABLE_KEY_DESCRIPTOR_H
#define KORVAL_INDEX_TABLE_KEY_DESCRIPTOR_H

#include <cstdint>
#include <string>
#include <string_view>

#include "korval.h"

namespace korval::detail {

// Compile error for a descriptor segment that lies outside the table's
// record image (a literal segment written past the record's end).
inline constexpr std::int16_t kSegmentOutsideRecord = 11;
// Compile error for a literal segment whose flag is neither "@" nor "A".
inline constexpr std::int16_t kUnknownSegmentFlag = 12;

// Compiles the table's field definitions and then the expression, and checks
// that every segment of the descriptor has a known flag and lies inside the
// record image.
// Returns 0 and the descriptor, or a compile error (descriptor empty).
std::int16_t CompileForTable(TableHandle table, std::string_view expression,
                             std::string& descriptor);

}  // namespace korval::detail

#endif
