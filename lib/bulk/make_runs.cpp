// Making the sorted runs: the table is read in batches of R records, each
// record's key becomes a sort element, and every G batches the sort area is
// sorted and written to the runs file with one write.
#include <algorithm>
#include <array>
#include <cstring>

#include "bulk/bulk_resources.h"
#include "bulk/index_build.h"
#include "bulk/runs_file.h"
#include "bulk/sort_elements.h"
#include "foundation/byte_codec.h"
#include "index/index_header.h"
#include "index/key_descriptor.h"
#include "table/data_file_layout.h"

namespace korval::detail {
namespace {

// The sentinel entry owns the all-zero key, and a key beginning with 0 reads
// as the sentinel when walking; the merge's high value is all 0xFF. Keys
// beginning with either byte are refused, as single insertions refuse them.
bool IsStorableKey(const std::uint8_t* key) { return key[0] != 0x00 && key[0] != 0xFF; }

class RunWriter {
 public:
  RunWriter(const IndexBuild& build, BulkBuffer& sortArea, FileHandle runs)
      : build_(build), sortArea_(sortArea), runs_(runs) {}

  // Places the sort element of a record's key at the end of the sort area.
  void Place(const std::uint8_t* key, std::uint32_t recordNumber) {
    std::uint8_t* element =
        sortArea_.data() + static_cast<std::size_t>(placed_ + 1) * ElementSize();
    const auto length = static_cast<std::size_t>(build_.userKeyLength);
    std::memcpy(element, key, length);
    element[length] = 0;
    element[length + 1] = 0;
    EncodeU24(element + length + 2, recordNumber);
    ++placed_;
  }

  // Sorts the elements placed and writes them as the next run.
  StatusCode FinishRun() {
    SortElementRange(sortArea_.data(), placed_, ElementSize(), 0,
                     static_cast<std::size_t>(build_.userKeyLength));
    const StatusCode written = Write(sortArea_.bytes().subspan(ElementSize(), Bytes(placed_)));
    placed_ = 0;
    return written;
  }

  // Fills the last run up to its full length with pad elements.
  StatusCode Pad(std::int32_t elements) {
    const auto pads = sortArea_.bytes().first(Bytes(elements));
    std::fill(pads.begin(), pads.end(), kPadByte);
    return Write(pads);
  }

 private:
  std::size_t ElementSize() const { return static_cast<std::size_t>(build_.plan.elementSize); }
  std::size_t Bytes(std::int32_t elements) const {
    return static_cast<std::size_t>(elements) * ElementSize();
  }
  StatusCode Write(std::span<const std::uint8_t> bytes) {
    std::int32_t offset = 0;
    const StatusCode placed = FileOffset(written_, offset);
    if (placed != 0) return placed;
    written_ += static_cast<std::int64_t>(bytes.size());
    return WriteBlock(runs_, offset, bytes);
  }

  const IndexBuild& build_;
  BulkBuffer& sortArea_;
  FileHandle runs_;
  std::int32_t placed_ = 0;
  std::int64_t written_ = 0;
};

// Reads every record, builds its key and writes the runs.
StatusCode WriteRuns(IndexBuild& build, BulkBuffer& records, RunWriter& runs) {
  const RunPlan& plan = build.plan;
  const TableSource& table = build.table;
  const KeySegments& segments = build.templateIndex->keySegments;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  std::int32_t batchesInRun = 0;
  for (std::int64_t first = 1; first <= table.recordCount;) {
    const auto count = static_cast<std::int32_t>(
        std::min<std::int64_t>(plan.recordsPerRead, table.recordCount - first + 1));
    const StatusCode read = ReadRecordBatch(table, first, count, records.bytes());
    if (read != 0) return read;
    const std::uint8_t* record = records.data();
    for (std::int32_t i = 0; i < count; ++i, record += table.recordLength) {
      const StatusCode built =
          BuildKeyBytes(segments, RecordBytes(record, table.recordLength), key);
      if (built != 0) return built;
      if (!IsStorableKey(key.data())) return Status::BadKeyArgument;
      runs.Place(key.data(), static_cast<std::uint32_t>(first + i));
    }
    first += count;
    build.keyCount += static_cast<std::uint32_t>(count);
    if (++batchesInRun == plan.readsPerRun || first > table.recordCount) {
      const StatusCode written = runs.FinishRun();
      if (written != 0) return written;
      batchesInRun = 0;
    }
  }
  const auto inLastRun =
      static_cast<std::int32_t>(table.recordCount % static_cast<std::uint32_t>(plan.runLength));
  if (inLastRun != 0) return runs.Pad(plan.runLength - inLastRun);
  return 0;
}

}  // namespace

StatusCode ReadBuildSources(IndexHandle templateIndex, TableHandle table, IndexBuild& build) {
  std::int16_t userKeyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle indexFile = 0;
  const StatusCode checked = CheckIndexHandle(templateIndex, userKeyLength, keyCount, indexFile);
  if (checked != 0) return checked;
  const StatusCode looked = LookupTableSource(table, build.table);
  if (looked != 0) return looked;
  IndexSlot* slot = IndexRow(templateIndex);
  if (!slot->descriptorUsable) return Status::KeyExpressionRejected;
  build.templateIndex = slot;
  build.userKeyLength = userKeyLength;
  build.storedKeyLength = userKeyLength + 2;
  build.maxEntries = node_page::MaxEntries(build.storedKeyLength);
  if (build.table.recordLength == 0 || build.table.recordLength > kMaxRecordLength) {
    return Status::RecordLengthOutOfRange;
  }
  return 0;
}

StatusCode MakeRuns(IndexBuild& build) {
  if (build.table.recordCount == 0) return 0;  // the empty copy already is the index
  const StatusCode planned = PlanRuns(*build.tier, build.table.recordCount,
                                      build.table.recordLength, build.userKeyLength, build.plan);
  if (planned != 0) return planned;
  // Refused before anything is written: an index this large cannot be addressed.
  if (BuiltIndexPages(build.table.recordCount, build.maxEntries) > kMaxNodePages) {
    return Status::InvalidPageNumber;
  }

  BulkBuffer records;
  BulkBuffer sortArea;
  StatusCode status = records.Allocate(static_cast<std::size_t>(build.tier->recordBufferBytes));
  if (status == 0) status = sortArea.Allocate(static_cast<std::size_t>(build.tier->sortAreaBytes));
  if (status != 0) return status;

  status = build.runs.Create();
  if (status != 0) return status;
  RunWriter runs(build, sortArea, build.runs.handle());
  return WriteRuns(build, records, runs);
}

}  // namespace korval::detail
