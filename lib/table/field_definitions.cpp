// Field definitions of an open table, read back from the descriptors its
// slot holds.
#include <algorithm>

#include "table/data_file_layout.h"
#include "table/table_file_io.h"

namespace korval {

StatusCode GetFieldDef(TableHandle handle, std::int16_t n, FieldDef& field) {
  detail::TableSlot* slot = nullptr;
  const StatusCode checked = detail::OpenTableRow(handle, slot);
  if (checked != 0) return checked;
  // The header image may have been replaced since the open; only descriptors
  // the slot really holds are handed out.
  const int fieldCount = std::min(detail::FieldCount(*slot), detail::DescriptorCapacity(*slot));
  if (n < 1 || n > fieldCount) return Status::FieldNumberOutOfRange;
  const auto start = static_cast<std::size_t>(n - 1) * detail::kFieldDescriptorSize;
  field = detail::DecodeFieldDescriptor(
      detail::ConstFieldDescriptorBytes(slot->fields.data() + start, detail::kFieldDescriptorSize));
  return 0;
}

}  // namespace korval
