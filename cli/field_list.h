// The field list a user gives for a new table: "NAME C 10, COST N 8 2,
// BORN D, PAID L" - a name, a type letter, a length (dates and logicals
// have theirs) and for numbers the decimals.
#ifndef KORVAL_CLI_FIELD_LIST_H
#define KORVAL_CLI_FIELD_LIST_H

#include <string_view>
#include <vector>

#include "korval.hpp"

namespace korval::cli {

// The fields, in order; throws ToolError naming the entry that is wrong.
std::vector<Field> ParseFieldList(std::string_view list);

}  // namespace korval::cli

#endif
