// Navigation, key family: positions the index cursor with the key
// primitives and hands back the key and record number reached.
#include "foundation/library_state.h"
#include "index/key_engine_calls.h"

namespace korval {
namespace {

// Above every user key: the search for the last key stops after it.
constexpr std::string_view kHighProbe = "\xFF\xFF\xFF\xFF";

// A search followed by a step when the search answers one of the given
// statuses; any other status of the search is returned as it is.
template <typename Step>
StatusCode SearchThenStep(IndexHandle handle, std::string_view searchKey, std::string& key,
                          RecordNumber& recordNumber, bool stepWhenFound, Step step) {
  const StatusCode found = FindKey(handle, searchKey, recordNumber);
  if (found == Status::KeyNotFound || (found == 0 && stepWhenFound)) {
    return step(handle, key, recordNumber);
  }
  return found;
}

}  // namespace

StatusCode RewindIndex(IndexHandle handle) {
  detail::IndexSlot* slot = nullptr;
  const StatusCode checked = detail::KeySlot(handle, slot);
  if (checked != 0) return checked;
  return detail::RunOnIndex(handle, *slot, engine::kReset);
}

StatusCode FirstKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  const StatusCode rewound = RewindIndex(handle);
  if (rewound != 0) return rewound;
  return NextKey(handle, key, recordNumber);
}

StatusCode FindKeyAfter(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  const std::string searchKey = key;
  return SearchThenStep(handle, searchKey, key, recordNumber, true, NextKey);
}

StatusCode FindKeyAtOrAfter(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  const std::string searchKey = key;
  return SearchThenStep(handle, searchKey, key, recordNumber, false, NextKey);
}

StatusCode LastKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  return SearchThenStep(handle, kHighProbe, key, recordNumber, false, PrevKey);
}

StatusCode FindKeyBefore(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  const std::string searchKey = key;
  return SearchThenStep(handle, searchKey, key, recordNumber, true, PrevKey);
}

StatusCode FindKeyAtOrBefore(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  const std::string searchKey = key;
  return SearchThenStep(handle, searchKey, key, recordNumber, false, PrevKey);
}

}  // namespace korval
