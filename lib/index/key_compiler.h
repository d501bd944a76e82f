// Compiling a key expression against a table's fields. The compiler behind
// CompileKeyExpression (korval.h) keeps one process-wide state: a series of
// definitions shares one symbol table, so the field definitions compiled
// first give the names that the key expression uses.
#ifndef KORVAL_INDEX_KEY_COMPILER_H
#define KORVAL_INDEX_KEY_COMPILER_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "korval.h"

namespace korval::detail {

// Stack and operator capacity of every series the library starts. The 20
// operand and operator slots decide how deeply function calls may nest (17).
inline constexpr std::int16_t kKeyCompilerCapacity = 20;
// The name under which the key expression itself is compiled.
inline constexpr std::string_view kKeyExpressionName = "ZJWX";

// The compile errors of CompileKeyExpression (korval.h describes each).
namespace KeyCompileError {
inline constexpr std::int16_t CapacityExceeded = 1;
inline constexpr std::int16_t ParenthesisAfterOperand = 2;
inline constexpr std::int16_t UnbalancedParentheses = 3;
inline constexpr std::int16_t MissingOperand = 4;
inline constexpr std::int16_t NumberAsOperand = 5;
inline constexpr std::int16_t UndefinedName = 6;
inline constexpr std::int16_t CommaWithoutClose = 7;
inline constexpr std::int16_t SubstrArgumentsNotItsOwn = 8;
inline constexpr std::int16_t SubstrRangeOutsideOperand = 9;
inline constexpr std::int16_t NumberTooLong = 10;
}  // namespace KeyCompileError

struct KeyCompilation {
  std::int16_t error = 0;  // 0 or a compile error of CompileKeyExpression
  std::string descriptor;  // the key descriptor; empty on error
};

// Starts a series with one definition per field, NAME='@offset:length' with
// the name's trailing blanks removed and the offset running from 1 in field
// order, then compiles "ZJWX=" followed by expression. Stops at the first
// error. Field lengths must be 0..255 (as every table holds them); any
// other length is refused with error 1.
KeyCompilation CompileKeyAgainstFields(std::span<const FieldDef> fields,
                                       std::string_view expression);

// Puts the compiler back into its state at program start: no series.
void ResetKeyCompiler();

}  // namespace korval::detail

#endif
