// Next and Previous: step the cursor one entry along key order. Walking down
// pushes path elements, at most 10, and walking up pops them. Every element the
// walks push marks the cursor as before its entry, so a walk that has climbed
// delivers that entry or climbs on and never enters the subtree it left again:
// every request ends after a bounded number of page loads, even on a tree whose
// child pointers form a cycle.
#include "index/engine/engine_context.h"

namespace korval::engine {
namespace {

// Descends through the children to the left of the cursor's position down to
// an empty subtree, leaving the cursor before entry 0 of each node entered.
StatusCode DescendLeft(Context& c) {
  for (;;) {
    const std::uint16_t page = index_state::CurrentPage(c.state);
    const std::uint8_t pos = index_state::CurrentPos(c.state);
    const std::uint16_t child = node_page::ChildLeftOf(c.page, pos, c.keyLength);
    if (child == 0) return 0;
    if (!CheckNodePage(c, child)) return c.abortStatus;
    if (const StatusCode status = Push(c, {page, pos, 1}); status != 0) return status;
    index_state::SetCurrentPage(c.state, child);
    index_state::SetCurrentPos(c.state, 0);
    index_state::SetCursorBefore(c.state, 1);
    if (!LoadPage(c, child)) return c.abortStatus;
  }
}

// Descends through the children to the right of the cursor's position down to
// an empty subtree, leaving the cursor before the end of each node entered.
StatusCode DescendRight(Context& c) {
  for (;;) {
    const std::uint16_t page = index_state::CurrentPage(c.state);
    const std::uint8_t pos = index_state::CurrentPos(c.state);
    const std::uint16_t child = node_page::ChildRightOf(c.page, pos, c.keyLength);
    if (child == 0) return 0;
    if (!CheckNodePage(c, child)) return c.abortStatus;
    if (const StatusCode status = Push(c, {page, static_cast<std::uint8_t>(pos + 1), 1});
        status != 0) {
      return status;
    }
    if (!LoadPage(c, child)) return c.abortStatus;
    index_state::SetCurrentPage(c.state, child);
    // An empty node gives position 255, whose right child is the leftmost one.
    index_state::SetCurrentPos(c.state, static_cast<std::uint8_t>(LoadedEntryCount(c) - 1));
  }
}

}  // namespace

StatusCode Next(Context& c) {
  if (IndexIsEmpty(c)) return Status::IndexEmpty;
  bool descend = false;
  if (index_state::CurrentPage(c.state) == 0) {
    const std::uint16_t root = index_state::RootPage(c.state);
    if (!CheckNodePage(c, root)) return c.abortStatus;
    index_state::SetCurrentPage(c.state, root);
    index_state::SetCurrentPos(c.state, 0);
    index_state::SetCursorBefore(c.state, 1);
    if (!LoadPage(c, root)) return c.abortStatus;
    descend = true;
  } else if (!LoadPage(c, index_state::CurrentPage(c.state))) {
    return c.abortStatus;
  }
  for (;;) {
    if (!descend) {
      const int pos = index_state::CurrentPos(c.state);
      const int count = LoadedEntryCount(c);
      if (index_state::CursorBefore(c.state) != 0) {
        if (pos < count) return DeliverEntry(c, true) ? 0 : c.abortStatus;
        if (pos > count) return Damaged(c);
        // At the end of this node: climb to the parent's entry after this subtree.
        switch (Pop(c)) {
          case PopOutcome::kAborted:
            return c.abortStatus;
          case PopOutcome::kStackEmpty:
            return Status::EndOfIndex;  // the cursor stays past the end
          case PopOutcome::kPopped:
            if (!LoadPage(c, index_state::CurrentPage(c.state))) return c.abortStatus;
            continue;
        }
      }
      // On an entry: its successor is the leftmost entry of the subtree to its right.
      if (pos >= count) return Damaged(c);
      index_state::SetCurrentPos(c.state, static_cast<std::uint8_t>(pos + 1));
      index_state::SetCursorBefore(c.state, 1);
    }
    descend = false;
    if (const StatusCode status = DescendLeft(c); status != 0) return status;
  }
}

StatusCode Previous(Context& c) {
  // Previous always moves to the entry before the cursor's position, whether
  // or not the entry at the position was delivered.
  index_state::SetCursorBefore(c.state, 0);
  if (IndexIsEmpty(c)) return Status::IndexEmpty;
  if (index_state::CurrentPage(c.state) == 0) return Status::BeginningOfIndex;
  if (!LoadPage(c, index_state::CurrentPage(c.state))) return c.abortStatus;
  const int start = index_state::CurrentPos(c.state);
  if (start > LoadedEntryCount(c)) return Damaged(c);
  // Position 0 becomes 255: before entry 0.
  index_state::SetCurrentPos(c.state, static_cast<std::uint8_t>(start - 1));
  index_state::SetCursorBefore(c.state, 1);
  if (const StatusCode status = DescendRight(c); status != 0) return status;
  for (;;) {
    if (index_state::CurrentPos(c.state) != node_page::kBeforeFirstEntry) {
      return DeliverEntry(c, true) ? 0 : c.abortStatus;
    }
    // Moved left past entry 0 of this node. A key beginning with byte 0 is the
    // sentinel, entry 0 of the leftmost leaf: nothing lies before it.
    if (LoadedEntryCount(c) == 0) return Damaged(c);
    if (node_page::EntryKey(std::span<const std::uint8_t>(c.page), 0, c.keyLength)[0] == 0) {
      Reset(c);
      return Status::BeginningOfIndex;
    }
    switch (Pop(c)) {
      case PopOutcome::kAborted:
        return c.abortStatus;
      case PopOutcome::kStackEmpty:
        Reset(c);
        return Status::BeginningOfIndex;
      case PopOutcome::kPopped:
        break;
    }
    if (!LoadPage(c, index_state::CurrentPage(c.state))) return c.abortStatus;
    const int entryIndex = index_state::CurrentPos(c.state);
    if (entryIndex > LoadedEntryCount(c)) return Damaged(c);
    // The subtree just left is not entered again.
    index_state::SetCurrentPos(c.state, static_cast<std::uint8_t>(entryIndex - 1));
  }
}

}  // namespace korval::engine
