// Moving single records between a caller's record image and an open table's
// data file. Each operation checks the handle, computes the record's offset
// from the slot's header image and makes one transfer; the file's header is
// left to flush and close, and indexes are the caller's business.
#include <limits>

#include "table/data_file_layout.h"

namespace korval {
namespace {

using detail::TableHeaderFields;
using detail::TableSlot;

// The slot of an open table and its decoded header, or the handle check's status.
struct TableView {
  StatusCode status = 0;
  TableSlot* slot = nullptr;
  TableHeaderFields header;
};

TableView Lookup(TableHandle handle) {
  TableView table;
  table.status = detail::OpenTableRow(handle, table.slot);
  if (table.status == 0) table.header = detail::DecodeTableHeader(table.slot->header);
  return table;
}

bool IsExistingRecord(const TableHeaderFields& header, RecordNumber n) {
  return n >= 1 && std::int64_t{n} <= std::int64_t{header.recordCount};
}

// The offset of record n, and 246 first when the caller's buffer cannot hold
// (or supply) a whole record.
StatusCode PlaceRecord(const TableHeaderFields& header, RecordNumber n, std::size_t bufferSize,
                       std::int32_t& offset) {
  if (bufferSize < header.recordLength) return Status::RecordBufferTooShort;
  return detail::RecordOffset(header.headerLength, header.recordLength, n, offset);
}

// The delete flag of an existing record.
StatusCode WriteDeleteFlag(TableHandle handle, RecordNumber n, std::uint8_t flag) {
  const TableView table = Lookup(handle);
  if (table.status != 0) return table.status;
  if (!IsExistingRecord(table.header, n)) return Status::RecordOutOfRange;
  std::int32_t offset = 0;
  const StatusCode placed =
      detail::RecordOffset(table.header.headerLength, table.header.recordLength, n, offset);
  if (placed != 0) return placed;
  const std::uint8_t bytes[] = {flag};
  return WriteBlock(table.slot->dosHandle, offset, bytes);
}

}  // namespace

StatusCode AppendRecord(TableHandle handle, RecordBytes record, RecordNumber& recordNumber) {
  TableView table = Lookup(handle);
  if (table.status != 0) return table.status;
  const std::int64_t next = std::int64_t{table.header.recordCount} + 1;
  // Only a table whose records take no bytes can count this far.
  if (next > std::numeric_limits<RecordNumber>::max()) return Status::OffsetOutOfRange;
  // The caller learns the number before anything is written, so a failed
  // append still tells which record it was.
  recordNumber = static_cast<RecordNumber>(next);
  std::int32_t offset = 0;
  const StatusCode placed = PlaceRecord(table.header, recordNumber, record.size(), offset);
  if (placed != 0) return placed;
  // The record goes over the old end-of-file byte; close writes a new one.
  const StatusCode written =
      WriteBlock(table.slot->dosHandle, offset, record.first(table.header.recordLength));
  if (written != 0) return written;
  table.header.recordCount = static_cast<std::uint32_t>(next);
  detail::EncodeTableHeader(table.header, table.slot->header);
  return 0;
}

StatusCode ReadRecord(TableHandle handle, RecordNumber n, MutableRecordBytes record) {
  // Record numbers an index cannot hold are refused before the handle is looked at.
  if (n > detail::kMaxReadableRecord) return Status::RecordNumberTooLarge;
  const TableView table = Lookup(handle);
  if (table.status != 0) return table.status;
  if (!IsExistingRecord(table.header, n)) return Status::RecordOutOfRange;
  std::int32_t offset = 0;
  const StatusCode placed = PlaceRecord(table.header, n, record.size(), offset);
  if (placed != 0) return placed;

  // A navigation operation that is about to read its record leaves its index
  // here; the index learns which record it now stands on.
  detail::LibraryState& state = detail::State();
  if (state.pendingIndex != -1) {
    if (detail::IndexSlot* index = detail::IndexRow(state.pendingIndex)) {
      index->currentRecord = n;
    }
    state.pendingIndex = -1;
  }
  return ReadBlock(table.slot->dosHandle, offset, record.first(table.header.recordLength));
}

StatusCode UpdateRecord(TableHandle handle, RecordNumber n, RecordBytes record) {
  const TableView table = Lookup(handle);
  if (table.status != 0) return table.status;
  if (!IsExistingRecord(table.header, n)) return Status::RecordOutOfRange;
  std::int32_t offset = 0;
  const StatusCode placed = PlaceRecord(table.header, n, record.size(), offset);
  if (placed != 0) return placed;
  return WriteBlock(table.slot->dosHandle, offset, record.first(table.header.recordLength));
}

StatusCode MarkRecordDeleted(TableHandle handle, RecordNumber n) {
  return WriteDeleteFlag(handle, n, detail::kDeletedFlag);
}

StatusCode UndeleteRecord(TableHandle handle, RecordNumber n) {
  return WriteDeleteFlag(handle, n, detail::kLiveFlag);
}

StatusCode ReserveRecords(TableHandle handle, std::int32_t count) {
  if (count < 1) return Status::RecordOutOfRange;
  const TableView table = Lookup(handle);
  if (table.status != 0) return table.status;
  const std::int64_t total = std::int64_t{table.header.recordCount} + count;
  if (total > detail::kMaxReadableRecord) return Status::RecordNumberTooLarge;
  // Only the end-of-file byte is written: the file grows, the record count
  // stays, and the bytes in between are whatever the file system gives.
  std::int32_t offset = 0;
  const StatusCode placed =
      detail::EndOfFileOffset(table.header.headerLength, table.header.recordLength, total, offset);
  if (placed != 0) return placed;
  const std::uint8_t endOfFile[] = {detail::kEndOfFileByte};
  return WriteBlock(table.slot->dosHandle, offset, endOfFile);
}

}  // namespace korval
