// The key-level operations on the B-tree engine: find, step and insert.
#include "foundation/library_state.h"
#include "index/key_engine_calls.h"

namespace korval {
namespace {

using detail::IndexSlot;

constexpr RecordNumber kHighestRecordNumber = 16777215;

std::string DeliveredKey(const IndexSlot& slot) {
  const auto& buffer = detail::SharedKeyState().keyBuffer;
  return std::string(buffer.begin(), buffer.begin() + detail::StoredKeyLength(slot));
}

}  // namespace

StatusCode FindKey(IndexHandle handle, std::string_view key, RecordNumber& recordNumber) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::KeySlot(handle, slot);
  if (checked != 0) return checked;
  if (key.empty()) return Status::BadKeyArgument;
  detail::LoadKeyBuffer(key);
  const StatusCode status = detail::RunOnIndex(handle, *slot, engine::kSearch);
  recordNumber = engine::EngineRecordNumber();
  detail::SetCurrentKey(*slot, status);
  return status;
}

StatusCode NextKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::KeySlot(handle, slot);
  if (checked != 0) return checked;
  StatusCode status = detail::RunOnIndex(handle, *slot, engine::kNext);
  // From an unset cursor the engine delivers the sentinel first; step over it.
  // A step that failed on a transfer is reported, not retried: from an unset
  // cursor the retry would deliver the sentinel as the first key.
  if (detail::SharedKeyState().keyBuffer[0] == 0 && !engine::LastRequestAborted()) {
    status = detail::RunOnIndex(handle, *slot, engine::kNext);
  }
  recordNumber = engine::EngineRecordNumber();
  key = DeliveredKey(*slot);
  detail::SetCurrentKey(*slot, status);
  return status;
}

namespace detail {

StatusCode StepBack(IndexHandle handle, IndexSlot& slot) {
  StatusCode status = RunOnIndex(handle, slot, engine::kPrevious);
  // The sentinel ends a backward walk: it is the beginning of the index.
  if (SharedKeyState().keyBuffer[0] == 0) status = Status::BeginningOfIndex;
  SetCurrentKey(slot, status);
  return status;
}

}  // namespace detail

StatusCode PrevKey(IndexHandle handle, std::string& key, RecordNumber& recordNumber) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::KeySlot(handle, slot);
  if (checked != 0) return checked;
  const StatusCode status = detail::StepBack(handle, *slot);
  recordNumber = engine::EngineRecordNumber();
  key = DeliveredKey(*slot);
  return status;
}

StatusCode InsertKey(IndexHandle handle, std::string_view key, RecordNumber recordNumber) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::KeySlot(handle, slot);
  if (checked != 0) return checked;
  if (recordNumber < 0 || recordNumber > kHighestRecordNumber) return Status::RecordOutOfRange;
  if (key.empty() || key.front() == '\0' || key.front() == '\xff') return Status::BadKeyArgument;
  detail::LoadKeyBuffer(key);
  detail::SharedKeyState().request.recordNumber = static_cast<std::uint32_t>(recordNumber);
  const StatusCode status = detail::RunOnIndex(handle, *slot, engine::kInsert);
  detail::SetCurrentKey(*slot, status);
  return status;
}

StatusCode GetCurrentKey(IndexHandle handle, std::string& key) {
  IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  key.assign(slot->currentKey.begin(), slot->currentKey.begin() + detail::StoredKeyLength(*slot));
  return 0;
}

}  // namespace korval
