/*
 * Moves a table's header image and field descriptors between a slot row and its data file with
 * ReadBlock and WriteBlock on the row's dosHandle. Descriptor writes are bounded by the row's
 * capacity. The terminator is written at the current position, so it must come directly after the
 * descriptor write. FieldCount joins the header's declared count with the terminator count the
 * open recorded.
 */
#include "table/table_file_io.h"

#include <algorithm>
#include <span>

#include "table/data_file_layout.h"

namespace korval::detail {
namespace {

constexpr std::int32_t kHeaderOffset = 0;
constexpr std::int32_t kDescriptorsOffset = kTableHeaderSize;
// The file layer writes at the position where the previous transfer ended.
constexpr std::int32_t kAtCurrentPosition = -1;

// The first fieldCount descriptors of the row, or an empty span when the row
// holds fewer (or fieldCount is negative).
std::span<std::uint8_t> DescriptorBytes(TableSlot& slot, int fieldCount) {
  // A count past the capacity would make first() reach beyond the row's buffer.
  if (fieldCount < 0 || fieldCount > DescriptorCapacity(slot)) return {};
  return std::span<std::uint8_t>(slot.fields)
      .first(static_cast<std::size_t>(fieldCount) * kFieldDescriptorSize);
}

}  // namespace

int DescriptorCapacity(const TableSlot& slot) {
  return static_cast<int>(slot.fields.size() / kFieldDescriptorSize);
}

StatusCode WriteTableHeader(TableSlot& slot) {
  StampUpdateDate(slot.header, CurrentHost().Today());
  return WriteBlock(slot.dosHandle, kHeaderOffset, slot.header);
}

StatusCode ReadTableHeader(TableSlot& slot) {
  return ReadBlock(slot.dosHandle, kHeaderOffset, slot.header);
}

StatusCode WriteFieldDescriptors(TableSlot& slot, int fieldCount) {
  if (fieldCount < 0 || fieldCount > DescriptorCapacity(slot)) {
    return Status::FieldCountOutOfRange;
  }
  const StatusCode written =
      WriteBlock(slot.dosHandle, kDescriptorsOffset, DescriptorBytes(slot, fieldCount));
  if (written != 0) return written;
  const std::uint8_t terminator[] = {kHeaderTerminator};
  // The descriptor write ends at 32 + 32 x fieldCount, so with 3 fields the 0x0D lands at byte
  // 128.
  return WriteBlock(slot.dosHandle, kAtCurrentPosition, terminator);
}

StatusCode ReadFieldDescriptors(const TableSlot& slot, std::span<std::uint8_t> area) {
  return ReadBlock(slot.dosHandle, kDescriptorsOffset, area);
}

int FieldCount(const TableSlot& slot) {
  const int declared = DeclaredFieldCount(DecodeTableHeader(slot.header).headerLength);
  // A negative count keeps the declared count: H = 129 declares (129 - 33) / 32 = 3 fields, and a
  // terminator found after 2 makes it 2.
  if (slot.fieldsBeforeTerminator < 0) return declared;
  return std::min(declared, int{slot.fieldsBeforeTerminator});
}

}  // namespace korval::detail
