// GetCursorState: a snapshot of an index cursor, for inspection.
#include "foundation/library_state.h"
#include "index/engine/index_state.h"

namespace korval {

// Fills info with a snapshot of the handle's cursor, or returns OpenIndexRow's nonzero status and
// leaves info untouched. pathDepth is the stack depth divided by four (12 gives 3), and pathStack
// receives a copy of the path stack's bytes.
StatusCode GetCursorState(IndexHandle handle, CursorStateInfo& info) {
  detail::IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  const auto& state = slot->state;
  info.bufferedPage = engine::BufferedPage(state);
  info.currentPage = engine::CurrentPage(state);
  info.currentPosition = engine::CurrentPos(state);
  info.cursorBefore = engine::CursorBefore(state);
  info.pathDepth = static_cast<std::int16_t>(engine::StackDepth(state) / 4);
  const auto path = engine::PathStackBytes(state);
  info.pathStack.assign(path.begin(), path.end());
  return 0;
}

}  // namespace korval
