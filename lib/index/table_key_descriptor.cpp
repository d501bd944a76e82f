#include "index/table_key_descriptor.h"

#include <vector>

#include "index/key_compiler.h"
#include "index/key_descriptor.h"

namespace korval::detail {

std::int16_t CompileForTable(TableHandle table, std::string_view expression,
                             std::string& descriptor) {
  descriptor.clear();
  TableInfo info;
  std::int16_t detailFlag = 99;
  if (GetTableInfo(table, info, detailFlag) != 0) return KeyCompileError::UndefinedName;
  std::vector<FieldDef> fields(
      static_cast<std::size_t>(std::max<std::int16_t>(info.fieldCount, 0)));
  for (std::size_t n = 0; n < fields.size(); ++n) {
    if (GetFieldDef(table, static_cast<std::int16_t>(n + 1), fields[n]) != 0) {
      return KeyCompileError::UndefinedName;
    }
  }
  KeyCompilation compiled = CompileKeyAgainstFields(fields, expression);
  if (compiled.error != 0) return compiled.error;
  if (!KeyDescriptorFlagsKnown(compiled.descriptor)) return kUnknownSegmentFlag;
  // Keys are built from record images of this table: every segment must lie
  // inside one, or building a key would read outside the caller's record.
  if (!KeyDescriptorFitsRecord(compiled.descriptor, info.recordLength)) {
    return kSegmentOutsideRecord;
  }
  descriptor = std::move(compiled.descriptor);
  return 0;
}

}  // namespace korval::detail
