// RemoveKey and ReplaceKey: keeping an index in step with records that
// change or go, the counterparts of AddKey.
#include "foundation/library_state.h"
#include "index/key_engine_calls.h"
#include "index/record_entry.h"

namespace korval {
namespace {

using detail::IndexSlot;
using detail::UserKey;

constexpr RecordNumber kHighestRecordNumber = 16777215;

StatusCode CheckRecordNumber(RecordNumber recordNumber) {
  return recordNumber < 0 || recordNumber > kHighestRecordNumber ? Status::RecordOutOfRange : 0;
}

// Stores the old entry again after the new one could not be stored: on its
// own engine key when that is free, else after its user key's other entries
// (a removal of sequence number 0 hands that number on).
StatusCode PutBack(IndexHandle handle, const UserKey& key, std::uint16_t sequence,
                   RecordNumber recordNumber, RecordBytes record) {
  std::string engineKey(key.bytes.begin(), key.bytes.begin() + key.length);
  engineKey.push_back(static_cast<char>(sequence >> 8));
  engineKey.push_back(static_cast<char>(sequence & 0xFF));
  const StatusCode status = InsertKey(handle, engineKey, recordNumber);
  return status == Status::DuplicateKey ? AddKey(handle, recordNumber, record) : status;
}

}  // namespace

StatusCode RemoveKey(IndexHandle handle, RecordNumber recordNumber, RecordBytes record) {
  IndexSlot* slot = nullptr;
  StatusCode status = detail::KeySlot(handle, slot);
  if (status == 0) status = CheckRecordNumber(recordNumber);
  UserKey key;
  if (status == 0) status = detail::BuildUserKey(*slot, record, key);
  if (status != 0) return status;
  std::uint16_t sequence = 0;
  status = detail::FindRecordEntry(handle, *slot, key, recordNumber, sequence);
  if (status != 0) {
    detail::SetCurrentKey(*slot, status);
    return status;
  }
  return detail::RemoveFoundEntry(handle, *slot, key, sequence);
}

StatusCode ReplaceKey(IndexHandle handle, RecordNumber recordNumber, RecordBytes oldRecord,
                      RecordBytes newRecord) {
  IndexSlot* slot = nullptr;
  StatusCode status = detail::KeySlot(handle, slot);
  if (status == 0) status = CheckRecordNumber(recordNumber);
  UserKey oldKey;
  UserKey newKey;
  if (status == 0) status = detail::BuildUserKey(*slot, oldRecord, oldKey);
  if (status == 0) status = detail::BuildUserKey(*slot, newRecord, newKey);
  if (status != 0) return status;
  // Refused before anything changes, as InsertKey would refuse it.
  if (oldKey != newKey && detail::IsReservedUserKey(newKey)) return Status::BadKeyArgument;

  std::uint16_t sequence = 0;
  status = detail::FindRecordEntry(handle, *slot, oldKey, recordNumber, sequence);
  if (status != 0 || oldKey == newKey) {
    detail::SetCurrentKey(*slot, status);
    return status;
  }
  status = detail::RemoveFoundEntry(handle, *slot, oldKey, sequence);
  if (status != 0) return status;
  status = AddKey(handle, recordNumber, newRecord);
  if (status == 0) return 0;
  return PutBack(handle, oldKey, sequence, recordNumber, oldRecord) == 0 ? status
                                                                         : Status::RecordEntryLost;
}

}  // namespace korval
