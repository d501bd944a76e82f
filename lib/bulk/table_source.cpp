#include "bulk/table_source.h"

#include "table/data_file_layout.h"

namespace korval::detail {

StatusCode LookupTableSource(TableHandle table, TableSource& source) {
  TableSlot* slot = nullptr;
  const StatusCode checked = OpenTableRow(table, slot);
  if (checked != 0) return checked;
  const TableHeaderFields header = DecodeTableHeader(slot->header);
  source.file = slot->dosHandle;
  source.headerLength = header.headerLength;
  source.recordLength = header.recordLength;
  source.recordCount = header.recordCount;
  return 0;
}

StatusCode ReadRecordBatch(const TableSource& source, std::int64_t first, std::int32_t count,
                           std::span<std::uint8_t> buffer) {
  std::int32_t offset = 0;
  // The last record of the batch must end inside a file offset; then the
  // first one starts inside one as well.
  StatusCode placed =
      RecordOffset(source.headerLength, source.recordLength, first + count - 1, offset);
  if (placed == 0) placed = RecordOffset(source.headerLength, source.recordLength, first, offset);
  if (placed != 0) return placed;
  const std::size_t bytes = std::size_t{source.recordLength} * static_cast<std::size_t>(count);
  return ReadBlock(source.file, offset, buffer.first(bytes));
}

}  // namespace korval::detail
