// The table part of CheckIndex: every entry names a record of the table,
// no record is named twice, every record is named once, and each entry's
// user key is the key that the index's expression builds from its record.
// These faults are counted over the whole table; the first one found is
// the report's.
#include <algorithm>
#include <cstring>

#include "index/engine/node_page.h"
#include "index/index_check.h"
#include "index/key_descriptor.h"

namespace korval::detail {
namespace {

constexpr int kPositionBits = 8;
constexpr std::uint32_t kPositionMask = 0xFF;
// Records read at once: about what the sort build reads.
constexpr std::size_t kBatchBytes = 32768;

// A key for messages: printable bytes as they are, others as \xNN.
std::string Shown(std::span<const std::uint8_t> key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const std::uint8_t byte : key) {
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return text + "\"";
}

struct RecordScan {
  IndexCheck& check;
  std::size_t userKeyLength = 0;
  bool compareKeys = true;

  void Check(std::uint32_t number, RecordBytes record) {
    const std::uint32_t entry = check.entryOfRecord[number];
    if (entry == 0) {
      ++check.report.recordsWithoutEntry;
      check.Fault("record " + std::to_string(number) + " has no entry");
      return;
    }
    if (!compareKeys) return;
    // The key as AddKey and the sort build store it: the expression's bytes,
    // cut or padded with zero bytes to the index's user key length.
    std::array<std::uint8_t, kKeyBufferSize> built{};
    const StatusCode status = BuildKeyBytes(check.slot.keySegments, record, built);
    const int page = static_cast<int>(entry >> kPositionBits);
    const int position = static_cast<int>(entry & kPositionMask);
    const auto stored =
        node_page::EntryKey(check.image.Page(page), position, check.keyLength).first(userKeyLength);
    if (status == 0 && std::memcmp(stored.data(), built.data(), userKeyLength) == 0) return;
    ++check.report.keyMismatches;
    check.Fault("record " + std::to_string(number) + ": its key " +
                (status == 0 ? Shown(std::span<const std::uint8_t>(built).first(userKeyLength))
                             : "(longer than 62 bytes)") +
                " is not the key " + Shown(stored) + " at " + EntryPlace(page, position));
  }
};

}  // namespace

void NoteEntryRecord(IndexCheck& check, int page, int position) {
  const std::uint32_t number =
      node_page::EntryRecordNumber(check.image.Page(page), position, check.keyLength);
  if (number == 0 || number > check.table.recordCount) {
    ++check.report.entriesWithoutRecord;
    check.Fault(EntryPlace(page, position) + " names record " + std::to_string(number) +
                " of a table of " + std::to_string(check.table.recordCount));
    return;
  }
  std::uint32_t& entry = check.entryOfRecord[number];
  if (entry != 0) {
    ++check.report.duplicateEntries;
    check.Fault(EntryPlace(page, position) + " names record " + std::to_string(number) +
                ", which " +
                EntryPlace(static_cast<int>(entry >> kPositionBits),
                           static_cast<int>(entry & kPositionMask)) +
                " names as well");
    return;
  }
  entry = static_cast<std::uint32_t>(page) << kPositionBits | static_cast<std::uint32_t>(position);
}

StatusCode CheckRecordsAgainstEntries(IndexCheck& check) {
  const TableSource& table = check.table;
  RecordScan scan{check, static_cast<std::size_t>(check.keyLength - 2)};
  // Keys can be built only from records as long as the expression reaches.
  const KeySegments& segments = check.slot.keySegments;
  if (segments.recordSpan > table.recordLength) {
    scan.compareKeys = false;
    check.Fault("the key expression reads past the table's " + std::to_string(table.recordLength) +
                "-byte records");
  }

  BulkBuffer batch;
  const std::size_t perBatch = std::max<std::size_t>(kBatchBytes / table.recordLength, 1);
  StatusCode status = batch.Allocate(perBatch * table.recordLength);
  for (std::uint32_t first = 1; status == 0 && first <= check.recordsIndexable;) {
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(perBatch, check.recordsIndexable - first + std::size_t{1}));
    status = ReadRecordBatch(table, first, count, batch.bytes());
    for (std::int32_t i = 0; status == 0 && i < count; ++i) {
      const auto offset = static_cast<std::size_t>(i) * table.recordLength;
      scan.Check(first + static_cast<std::uint32_t>(i),
                 batch.bytes().subspan(offset, table.recordLength));
    }
    first += static_cast<std::uint32_t>(count);
  }
  if (status != 0) return status;
  // Entries hold 24-bit record numbers: no record beyond can have one.
  if (table.recordCount > check.recordsIndexable) {
    const std::uint32_t beyond = table.recordCount - check.recordsIndexable;
    check.report.recordsWithoutEntry = static_cast<std::int32_t>(std::min<std::uint32_t>(
        beyond + static_cast<std::uint32_t>(check.report.recordsWithoutEntry), 0x7FFFFFFF));
    check.Fault("records above " + std::to_string(check.recordsIndexable) + " cannot have entries");
  }
  return 0;
}

}  // namespace korval::detail
