// The entry that AddKey stored for a record: the user key built from the
// record image, and among that user key's entries the one with the record's
// number. Shared by the operations that remove and replace entries.
#ifndef KORVAL_INDEX_RECORD_ENTRY_H
#define KORVAL_INDEX_RECORD_ENTRY_H

#include <array>
#include <cstdint>

#include "foundation/library_state.h"
#include "korval.h"

namespace korval::detail {

struct UserKey {
  std::array<std::uint8_t, kKeyBufferSize> bytes{};
  int length = 0;  // the index's user key length
  bool operator==(const UserKey&) const = default;
};

// Builds the user key of record as AddKey does: 0; 246 record too short; 1
// key longer than 62 bytes.
StatusCode BuildUserKey(const IndexSlot& slot, RecordBytes record, UserKey& key);

// True for a user key that no entry can have: InsertKey refuses a first byte
// of 0 (the sentinel's) or 255.
bool IsReservedUserKey(const UserKey& key);

// Puts the cursor on the entry of key whose record number is recordNumber,
// leaving its engine key in the shared key buffer; sequence receives its
// duplicate suffix. 0; 200 no such entry; 249 a walk that does not ascend;
// engine and transfer statuses.
StatusCode FindRecordEntry(IndexHandle handle, IndexSlot& slot, const UserKey& key,
                           RecordNumber recordNumber, std::uint16_t& sequence);

// Removes the entry that FindRecordEntry has just found. When it carried
// sequence number 0, the next entry of the same user key, if any, takes over
// sequence number 0, so that the user key stays findable and new entries
// still go after the older ones. Afterwards the cursor is unset and the
// current key blank. 0, or a status of the engine's removal.
StatusCode RemoveFoundEntry(IndexHandle handle, IndexSlot& slot, const UserKey& key,
                            std::uint16_t sequence);

}  // namespace korval::detail

#endif
