// PackTable: copies the records not marked deleted into a new data file,
// renumbered from 1 in their old order, and builds the new file's index by
// sort when asked. The source table and index stay open and unchanged.
#include <algorithm>

#include "bulk/bulk_resources.h"
#include "bulk/table_source.h"
#include "table/data_file_layout.h"

namespace korval {
namespace {

// The copy buffer holds whole records of up to this many bytes in all.
constexpr std::int32_t kCopyBufferBytes = 32752;

// Appends every live record of source to the open table target, one append
// per record, reading the source in batches of whole records.
StatusCode CopyLiveRecords(const detail::TableSource& source, TableHandle target) {
  detail::BulkBuffer buffer;
  const StatusCode allocated = buffer.Allocate(kCopyBufferBytes);
  if (allocated != 0) return allocated;
  const std::int32_t perRead = kCopyBufferBytes / source.recordLength;
  for (std::int64_t first = 1; first <= source.recordCount;) {
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(perRead, source.recordCount - first + 1));
    const StatusCode read = detail::ReadRecordBatch(source, first, count, buffer.bytes());
    if (read != 0) return read;
    const std::uint8_t* record = buffer.data();
    for (std::int32_t i = 0; i < count; ++i, record += source.recordLength) {
      if (record[0] == detail::kDeletedFlag) continue;
      RecordNumber appended = 0;
      const StatusCode written =
          AppendRecord(target, RecordBytes(record, source.recordLength), appended);
      if (written != 0) return written;
    }
    first += count;
  }
  return 0;
}

}  // namespace

StatusCode PackTable(TableHandle table, IndexHandle index, std::string_view newDataName,
                     std::string_view newIndexName) {
  TableInfo info;
  std::int16_t detailFlag = 99;
  StatusCode status = GetTableInfo(table, info, detailFlag);
  if (status != 0) return status;
  detail::TableSource source;
  status = detail::LookupTableSource(table, source);
  if (status != 0) return status;
  // The copy buffer must hold at least one whole record.
  if (source.recordLength == 0 || source.recordLength > kCopyBufferBytes) {
    return Status::RecordLengthOutOfRange;
  }
  std::int16_t userKeyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle indexFile = 0;
  const bool rebuildIndex =
      CheckIndexHandle(index, userKeyLength, keyCount, indexFile) == 0 && !newIndexName.empty();

  status = CopyTableStructure(table, newDataName);
  if (status != 0) return status;
  const TableHandle target = AllocTableSlot();
  if (target < 0) return Status::TooManyFiles;
  status = OpenTable(newDataName, target, detail::OwnOpenMode());
  if (status != 0) return status;

  status = CopyLiveRecords(source, target);
  if (status == 0 && rebuildIndex) status = BuildIndexBySort(index, target, newIndexName);
  detail::KeepFirstFailure(status, CloseTable(target));
  return status;
}

}  // namespace korval
