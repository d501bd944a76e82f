// GetCursorState: a snapshot of an index cursor, for inspection.
#include "foundation/library_state.h"
#include "index/engine/index_state.h"

namespace korval {

// When the handle does not name an open index, the status from OpenIndexRow is returned and info
// is left untouched.
StatusCode GetCursorState(IndexHandle handle, CursorStateInfo& info) {
  detail::IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  namespace fields = detail::index_state;
  const auto& state = slot->state;
  info.bufferedPage = fields::BufferedPage(state);
  info.currentPage = fields::CurrentPage(state);
  info.currentPosition = fields::CurrentPos(state);
  info.cursorBefore = fields::CursorBefore(state);
  // stackDepth counts bytes, four per element, so a depth of 12 is reported as 3 elements.
  info.pathDepth = static_cast<std::int16_t>(fields::StackDepth(state) / fields::kPathElementSize);
  const auto* path = state.data() + fields::kPathStackOffset;
  // All 40 path-stack bytes are copied, including unused elements, so pathStack always holds
  // exactly 40 bytes.
  info.pathStack.assign(path, path + fields::kMaxStackDepth);
  return 0;
}

}  // namespace korval
