// Navigation, record family: each member positions the cursor like its key
// family twin and then reads the record of the key reached. The record read
// records its number as the index's current record (through PendingIndex).
#include <algorithm>

#include "foundation/library_state.h"

namespace korval {
namespace {

using KeyMember = StatusCode (*)(IndexHandle, std::string&, RecordNumber&);

// The search key of a user key: padded with NUL bytes to the user key
// length and followed by the member's suffix; a longer key (a full engine
// key) is used exactly as given.
std::string SearchKey(std::string_view userKey, std::int16_t userKeyLength,
                      std::string_view suffix) {
  // A key longer than the user key length is used unchanged, as a full engine key; a shorter or
  // equal one is padded, so "AB" with length 4 becomes "AB\0\0" followed by the suffix.
  if (userKey.size() > static_cast<std::size_t>(userKeyLength)) return std::string(userKey);
  std::string key(userKey);
  key.resize(static_cast<std::size_t>(userKeyLength), '\0');
  key.append(suffix);
  return key;
}

StatusCode StepAndRead(IndexHandle index, TableHandle table, std::string key, KeyMember member,
                       MutableRecordBytes record) {
  // This is set before the step so that the ReadRecord call after it can record its number as this
  // index's current record; it stays set even when the step then fails.
  detail::State().pendingIndex = index;
  RecordNumber recordNumber = 0;
  const StatusCode stepped = member(index, key, recordNumber);
  // When the step fails, no record is read and record is left untouched.
  if (stepped != 0) return stepped;
  return ReadRecord(table, recordNumber, record);
}

// Checks both handles and yields the index's user key length.
StatusCode CheckHandles(IndexHandle index, TableHandle table, std::int16_t& userKeyLength) {
  std::int32_t keyCount = 0;
  FileHandle file = 0;
  // Only userKeyLength is kept; the key count and file handle are discarded.
  const StatusCode indexChecked = CheckIndexHandle(index, userKeyLength, keyCount, file);
  if (indexChecked != 0) return indexChecked;
  TableInfo info;
  std::int16_t detailFlag = 99;
  // This call serves only as the table handle check; the information it fills in is discarded.
  return GetTableInfo(table, info, detailFlag);
}

StatusCode Walk(IndexHandle index, TableHandle table, KeyMember member, MutableRecordBytes record) {
  std::int16_t userKeyLength = 0;
  const StatusCode checked = CheckHandles(index, table, userKeyLength);
  if (checked != 0) return checked;
  // Each Walk member only writes its key argument and never reads it on entry, so an empty string
  // is enough.
  return StepAndRead(index, table, std::string(), member, record);
}

StatusCode Search(IndexHandle index, TableHandle table, std::string_view userKey,
                  std::string_view suffix, KeyMember member, MutableRecordBytes record) {
  std::int16_t userKeyLength = 0;
  const StatusCode checked = CheckHandles(index, table, userKeyLength);
  if (checked != 0) return checked;
  return StepAndRead(index, table, SearchKey(userKey, userKeyLength, suffix), member, record);
}

StatusCode FindExact(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  // Adapts FindKey to the KeyMember signature; key is only read here, and recordNumber comes from
  // the engine's search.
  return FindKey(handle, key, recordNumber);
}

const std::string& LowSuffix() { return detail::State().lowSuffix; }
const std::string& HighSuffix() { return detail::State().highSuffix; }

}  // namespace

StatusCode FirstRecord(IndexHandle index, TableHandle table, MutableRecordBytes record) {
  return Walk(index, table, FirstKey, record);
}

StatusCode NextRecord(IndexHandle index, TableHandle table, MutableRecordBytes record) {
  return Walk(index, table, NextKey, record);
}

StatusCode PrevRecord(IndexHandle index, TableHandle table, MutableRecordBytes record) {
  return Walk(index, table, PrevKey, record);
}

StatusCode LastRecord(IndexHandle index, TableHandle table, MutableRecordBytes record) {
  return Walk(index, table, LastKey, record);
}

StatusCode FindRecord(IndexHandle index, TableHandle table, std::string_view userKey,
                      MutableRecordBytes record) {
  return Search(index, table, userKey, LowSuffix(), FindExact, record);
}

StatusCode FindRecordAfter(IndexHandle index, TableHandle table, std::string_view userKey,
                           MutableRecordBytes record) {
  // FindKeyAfter steps forward whether or not the search hits; any other search status, an empty
  // index for example, is returned without a record being read.
  return Search(index, table, userKey, HighSuffix(), FindKeyAfter, record);
}

StatusCode FindRecordAtOrAfter(IndexHandle index, TableHandle table, std::string_view userKey,
                               MutableRecordBytes record) {
  // FindKeyAtOrAfter steps forward only when the search misses, so an entry equal to the padded
  // key plus its suffix is the one read.
  return Search(index, table, userKey, LowSuffix(), FindKeyAtOrAfter, record);
}

StatusCode FindRecordBefore(IndexHandle index, TableHandle table, std::string_view userKey,
                            MutableRecordBytes record) {
  // FindKeyBefore steps back on both a hit and a miss.
  return Search(index, table, userKey, LowSuffix(), FindKeyBefore, record);
}

StatusCode FindRecordAtOrBefore(IndexHandle index, TableHandle table, std::string_view userKey,
                                MutableRecordBytes record) {
  // Steps back only on a miss; an exact hit is read as it stands.
  return Search(index, table, userKey, HighSuffix(), FindKeyAtOrBefore, record);
}

StatusCode CurrentRecordNumber(IndexHandle handle, RecordNumber& recordNumber) {
  detail::IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  // This reads the slot's stored current record without running the engine. Its handle check is
  // OpenIndexRow's, so unlike the key operations it does not refuse a slot whose descriptor is
  // unusable.
  recordNumber = slot->currentRecord;
  return 0;
}

}  // namespace korval
