/*
 * Connects the key operations to the B-tree engine through one process-wide KeyOperationsShared:
 * the request, the active index handle and the 64-byte key buffer. The engine's page callbacks
 * receive only a page number, so RunOnIndex records the handle in activeIndex and points the
 * request at that slot's page buffer, state and the shared key buffer before each run. A caller
 * loads the key buffer first (LoadKeyBuffer), runs one engine function and then updates the slot's
 * current key from the buffer (SetCurrentKey).
 */
#include "index/key_engine_calls.h"

#include <algorithm>

#include "index/engine/index_state.h"
#include "index/index_header.h"

namespace korval::detail {
namespace {

// The page callbacks of the library: they act on ActiveIndex.
class SlotPages final : public engine::PageCallbacks {
 public:
  StatusCode ReadIndexPage(std::uint16_t page) override { return detail::ReadIndexPage(page); }
  StatusCode WriteIndexPage(std::uint16_t page) override { return detail::WriteIndexPage(page); }
};

SlotPages slotPages;

// Pages lie back to back from offset 0, so page n starts n * kPageSize bytes into the index file.
constexpr std::int32_t PageOffset(std::uint16_t page) {
  return static_cast<std::int32_t>(page) * kPageSize;
}

}  // namespace

KeyOperationsShared& SharedKeyState() {
  static KeyOperationsShared shared;
  return shared;
}

StatusCode ReadIndexPage(std::uint16_t page) {
  IndexSlot* slot = IndexRow(SharedKeyState().activeIndex);
  if (slot == nullptr) return Status::HandleOutOfRange;
  return ReadBlock(slot->dosHandle, PageOffset(page), slot->pageBuffer);
}

StatusCode WriteIndexPage(std::uint16_t page) {
  // Page 65535 is refused before the slot is even looked up; reads carry no such bound.
  if (page > 65534) return Status::InvalidPageNumber;
  IndexSlot* slot = IndexRow(SharedKeyState().activeIndex);
  if (slot == nullptr) return Status::HandleOutOfRange;
  return WriteBlock(slot->dosHandle, PageOffset(page), slot->pageBuffer);
}

StatusCode KeySlot(IndexHandle handle, IndexSlot*& slot) {
  const StatusCode checked = OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  if (!slot->descriptorUsable) return Status::KeyExpressionRejected;
  return 0;
}

void LoadKeyBuffer(std::string_view key) {
  auto& buffer = SharedKeyState().keyBuffer;
  const std::size_t length = std::min<std::size_t>(key.size(), buffer.size());
  std::copy_n(key.begin(), length, buffer.begin());
  // Example: "ABC" fills bytes 0 to 2 and the other 61 become blanks; bytes past the buffer size
  // are dropped.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(length), buffer.end(), ' ');
}

StatusCode RunOnIndex(IndexHandle handle, IndexSlot& slot, std::uint16_t function) {
  KeyOperationsShared& shared = SharedKeyState();
  shared.activeIndex = handle;
  shared.request.function = function;
  shared.request.pageBuffer = &slot.pageBuffer;
  shared.request.state = &slot.state;
  shared.request.keyBuffer = &shared.keyBuffer;
  shared.request.pages = &slotPages;
  const StatusCode status = engine::RunEngine(shared.request);
  // An aborted request may have left the page buffer partly transferred, so the next request must
  // not take its contents as a known page.
  if (engine::LastRequestAborted()) index_state::SetBufferedPage(slot.state, 0);
  return status;
}

void SetCurrentKey(IndexSlot& slot, StatusCode status) {
  if (status == 0) {
    // The whole buffer is copied, suffix and padding included; GetCurrentKey cuts it to the stored
    // key length when it hands it out.
    slot.currentKey = SharedKeyState().keyBuffer;
  } else {
    slot.currentKey.fill(' ');
  }
}

int StoredKeyLength(const IndexSlot& slot) { return index_state::KeyLength(slot.state); }

}  // namespace korval::detail
