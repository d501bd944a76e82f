// The path stack: the ancestors of the cursor's node, root first, each with
// the entry index to the right of the child that was descended into.
#include "index/engine/engine_context.h"

namespace korval::engine {
namespace {

bool DepthIsValid(int depth) {
  return depth % index_state::kPathElementSize == 0 && depth <= index_state::kMaxStackDepth;
}

}  // namespace

StatusCode Push(Context& c, const index_state::PathElement& element) {
  const int depth = index_state::StackDepth(c.state);
  if (!DepthIsValid(depth)) return Damaged(c);
  if (depth == index_state::kMaxStackDepth) return Status::PathStackFull;
  index_state::WritePathElement(c.state, depth / index_state::kPathElementSize, element);
  index_state::SetStackDepth(c.state,
                             static_cast<std::uint8_t>(depth + index_state::kPathElementSize));
  return 0;
}

PopOutcome Pop(Context& c) {
  const int depth = index_state::StackDepth(c.state);
  if (depth == 0) return PopOutcome::kStackEmpty;
  if (!DepthIsValid(depth)) {
    Damaged(c);
    return PopOutcome::kAborted;
  }
  const int newDepth = depth - index_state::kPathElementSize;
  const index_state::PathElement element =
      index_state::ReadPathElement(c.state, newDepth / index_state::kPathElementSize);
  index_state::SetStackDepth(c.state, static_cast<std::uint8_t>(newDepth));
  index_state::SetCurrentPage(c.state, element.page);
  index_state::SetCurrentPos(c.state, element.entryIndex);
  index_state::SetCursorBefore(c.state, element.cursorBefore);
  return PopOutcome::kPopped;
}

}  // namespace korval::engine
