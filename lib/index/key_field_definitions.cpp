// Compiling a key expression against a table: one definition per field
// gives each field name its byte range, then the expression is compiled as
// one more definition whose value is the key descriptor.
#include <string>

#include "index/key_compiler.h"

namespace korval::detail {
namespace {

constexpr std::int16_t kLargestFieldLength = 255;

std::string_view WithoutTrailingBlanks(std::string_view name) {
  const std::size_t last = name.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : name.substr(0, last + 1);
}

}  // namespace

KeyCompilation CompileKeyAgainstFields(std::span<const FieldDef> fields,
                                       std::string_view expression) {
  KeyCompilation result;
  bool seriesStarted = false;
  auto compile = [&](const std::string& definition) {
    const std::int16_t capacity = seriesStarted ? std::int16_t{0} : kKeyCompilerCapacity;
    seriesStarted = true;
    return CompileKeyExpression(definition, result.error, capacity, capacity);
  };

  std::int32_t offset = 1;
  for (const FieldDef& field : fields) {
    // A length outside one byte cannot come from a table; written as text it
    // would turn into a wrong segment (a "-" is dropped by the scanner).
    if (field.length < 0 || field.length > kLargestFieldLength) {
      result.error = KeyCompileError::CapacityExceeded;
      return result;
    }
    std::string definition(WithoutTrailingBlanks(field.name));
    definition += "='@" + std::to_string(offset) + ":" + std::to_string(field.length) + "'";
    compile(definition);
    if (result.error != 0) return result;
    offset += field.length;
  }
  std::string definition(kKeyExpressionName);
  definition += "=";
  definition += expression;
  result.descriptor = compile(definition);
  return result;
}

}  // namespace korval::detail
