// Table: appending, reading, rewriting and marking records, with every index
// opened on the table kept in step.
#include <cstdint>
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace {

// Gives the action text used in error messages, e.g. 7 gives "record 7".
std::string Numbered(RecordNumber n) { return "record " + std::to_string(n); }

// Both read overloads and the iterator read through here: into is bound to binding before its
// bytes are filled, and it is given the number n only after the read call.
void ReadInto(const std::shared_ptr<detail::TableBinding>& binding, RecordNumber n, Record& into) {
  detail::TableBinding& table = detail::Bound(binding, "read");
  detail::RecordAccess::bind(into, binding);
  detail::Check(ReadRecord(table.handle, n, detail::RecordAccess::bytes(into)), table.path,
                "read " + Numbered(n));
  detail::RecordAccess::set_number(into, n);
}

// Takes back the last append: the record's bytes stay beyond the count, and
// the next append writes over them.
bool Uncount(const detail::TableBinding& table, RecordNumber n) {
  TableHeaderInfo header;
  if (GetTableHeader(table.handle, header) != 0) return false;
  // This takes back the append only because n is the record just appended, so the count drops back
  // to n - 1; e.g. appended record 8 leaves a count of 7. Returns false if either header call
  // fails.
  header.recordCount = n - 1;
  return SetTableHeader(table.handle, header) == 0;
}

}  // namespace

// Appends the record first, then adds its key to each index in turn. When index k fails, the keys
// already added to indexes 0..k-1 are removed and the count is taken back, and Fail reports the
// key's status with whether all of that undo succeeded.
RecordNumber Table::append(const Record& record) {
  detail::TableBinding& table = detail::Bound(binding_, "append");
  table.require_writable("append");
  detail::RequireLayout(table, record);
  RecordNumber n = 0;
  detail::Check(AppendRecord(table.handle, record.bytes(), n), table.path, "append");
  for (std::size_t k = 0; k < table.indexes.size(); ++k) {
    detail::IndexBinding& index = *table.indexes[k];
    // Any remembered cursor of this index is dropped before its keys change.
    index.cursorKnown = false;
    const StatusCode added = AddKey(index.handle, n, record.bytes());
    if (added != 0) {
      bool undone = true;
      for (std::size_t done = 0; done < k; ++done) {
        // Every removal is still tried after one fails, because the call comes before && undone;
        // undone stays true only if all of them succeed.
        undone = RemoveKey(table.indexes[done]->handle, n, record.bytes()) == 0 && undone;
      }
      undone = Uncount(table, n) && undone;
      detail::Fail(added, index.path, "append",
                   undone ? "the key could not be added; the record was not appended"
                          : "the key could not be added, nor the append all undone");
    }
  }
  return n;
}

Record Table::read(RecordNumber n) const {
  Record record;
  ReadInto(binding_, n, record);
  return record;
}

void Table::read(RecordNumber n, Record& into) const { ReadInto(binding_, n, into); }

// Reads count consecutive records with one block read straight from the data file. The range, the
// buffer length and the 32-bit offset are all checked before any byte moves.
void Table::read_block(RecordNumber first, std::size_t count, std::span<std::uint8_t> into) const {
  const detail::TableBinding& table = detail::Bound(binding_, "read");
  const std::string action = "read records from " + std::to_string(first);
  // A zero count returns before any check, even when first is out of range.
  if (count == 0) return;
  TableInfo info;
  std::int16_t detailFlag = 99;
  detail::Check(GetTableInfo(table.handle, info, detailFlag), table.path, action);
  TableHeaderInfo header;
  detail::Check(GetTableHeader(table.handle, header), table.path, action);
  const auto records = static_cast<std::size_t>(info.recordCount);
  // The last record asked for, first + count - 1, must be within the count. It is written as
  // records - first + 1 so no sum can overflow; e.g. with 10 records and first 8, at most 3 may be
  // read.
  if (first < 1 || static_cast<std::size_t>(first) > records ||
      count > records - static_cast<std::size_t>(first) + 1) {
    detail::Fail(
        Status::RecordOutOfRange, table.path, action,
        std::to_string(count) + " records asked for, " + std::to_string(records) + " in the table");
  }
  const auto length = static_cast<std::uint64_t>(info.recordLength);
  const std::uint64_t size = count * length;
  if (into.size() < size) detail::Fail(Status::RecordBufferTooShort, table.path, action);
  // Records follow the header: with a 32-byte header and 100-byte records, record 3 starts at 32 +
  // 2 * 100 = 232.
  const std::uint64_t start = static_cast<std::uint64_t>(header.headerLength) +
                              (static_cast<std::uint64_t>(first) - 1) * length;
  // Offsets are signed 32 bits; -1 stands for the handle's current position.
  if (start + size > 0x7FFFFFFFu) detail::Fail(Status::OffsetOutOfRange, table.path, action);
  // Only the first size bytes of into are filled; any longer tail is left as it was.
  detail::Check(ReadBlock(info.fileHandle, static_cast<std::int32_t>(start),
                          into.first(static_cast<std::size_t>(size))),
                table.path, action);
}

// Without indexes the record is simply rewritten. With indexes, the old bytes are read first so
// each index can swap the old key for the new one. A failing index rolls back the earlier indexes
// and then the record.
void Table::update(RecordNumber n, const Record& record) {
  detail::TableBinding& table = detail::Bound(binding_, "update");
  table.require_writable("update");
  detail::RequireLayout(table, record);
  const std::string action = "update " + Numbered(n);
  if (table.indexes.empty()) {
    detail::Check(UpdateRecord(table.handle, n, record.bytes()), table.path, action);
    return;
  }
  // The table's previous buffer is reused, sized to one record for ReadRecord.
  std::vector<std::uint8_t>& previous = table.previous;
  previous.resize(static_cast<std::size_t>(table.recordLength));
  detail::Check(ReadRecord(table.handle, n, previous), table.path, action);
  detail::Check(UpdateRecord(table.handle, n, record.bytes()), table.path, action);
  for (std::size_t k = 0; k < table.indexes.size(); ++k) {
    detail::IndexBinding& index = *table.indexes[k];
    index.cursorKnown = false;
    const StatusCode replaced = ReplaceKey(index.handle, n, previous, record.bytes());
    if (replaced != 0) {
      // This index holds the old entry again, or none at all.
      bool undone = replaced != Status::RecordEntryLost || AddKey(index.handle, n, previous) == 0;
      for (std::size_t done = 0; done < k; ++done) {
        // Earlier indexes swap back from the new key to the old one.
        undone =
            ReplaceKey(table.indexes[done]->handle, n, record.bytes(), previous) == 0 && undone;
      }
      // The record itself is put back last, after its keys.
      undone = UpdateRecord(table.handle, n, previous) == 0 && undone;
      detail::Fail(replaced, index.path, action,
                   undone ? "the index could not follow; the record and its keys were put back"
                          : "the index could not follow, nor the record and its keys all be put "
                            "back; check the indexes");
    }
  }
}

// Marks the record deleted without touching any index; restore unmarks it.
void Table::erase(RecordNumber n) {
  detail::TableBinding& table = detail::Bound(binding_, "erase");
  table.require_writable("erase");
  detail::Check(MarkRecordDeleted(table.handle, n), table.path, "erase " + Numbered(n));
}

void Table::restore(RecordNumber n) {
  detail::TableBinding& table = detail::Bound(binding_, "restore");
  table.require_writable("restore");
  detail::Check(UndeleteRecord(table.handle, n), table.path, "restore " + Numbered(n));
}

Table::iterator Table::begin() const { return iterator(binding_, 1); }

// end is numbered one past size(), e.g. 5 for four records, and load reads nothing for it.
Table::iterator Table::end() const {
  return iterator(binding_, static_cast<RecordNumber>(size()) + 1);
}

Table::iterator::iterator(std::shared_ptr<detail::TableBinding> table, RecordNumber n)
    : table_(std::move(table)), n_(n) {
  load();
}

void Table::iterator::load() {
  TableInfo info;
  std::int16_t detailFlag = 99;
  detail::TableBinding& table = detail::Bound(table_, "read");
  detail::Check(GetTableInfo(table.handle, info, detailFlag), table.path, "read");
  // The count is asked afresh on each move. Only numbers from 1 to that count are read, so outside
  // that range record_ keeps the record it last held.
  if (n_ >= 1 && n_ <= info.recordCount) ReadInto(table_, n_, record_);
}

Table::iterator& Table::iterator::operator++() {
  ++n_;
  load();
  return *this;
}

Table::iterator& Table::iterator::operator--() {
  --n_;
  load();
  return *this;
}

}  // namespace korval
