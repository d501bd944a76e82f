// Search: the exact search from the root, stopping at the first equal entry on
// the way down, in an internal node or a leaf. Node scans are linear from entry
// 0 and the first entry not below the key decides.
#include "index/engine/engine_context.h"
#include "index/key_order.h"

namespace korval::engine {
namespace {

enum class ScanOutcome { kFound, kNotFound, kAborted };

// Scans the loaded node for the key of the key buffer and leaves the cursor on
// the equal entry, or before the first greater one (possibly at position n).
ScanOutcome ScanNode(Context& c) {
  const int count = LoadedEntryCount(c);
  if (count == 0) {
    Damaged(c);
    return ScanOutcome::kAborted;
  }
  const std::span<const std::uint8_t> page(c.page);
  const detail::KeyWithLeadingWord sought(c.key.data(), static_cast<std::size_t>(c.keyLength));
  int pos = 0;
  int order = 1;  // of the entry at pos against the sought key
  for (; pos < count; ++pos) {
    order = -sought.Compare(node_page::EntryKey(page, pos, c.keyLength).data());
    if (order >= 0) break;
  }
  index_state::SetCurrentPos(c.state, static_cast<std::uint8_t>(pos));
  index_state::SetCursorBefore(c.state, order == 0 ? 0 : 1);
  return order == 0 ? ScanOutcome::kFound : ScanOutcome::kNotFound;
}

}  // namespace

StatusCode Search(Context& c) {
  if (IndexIsEmpty(c)) return Status::IndexEmpty;
  return SearchFromRoot(c);
}

StatusCode SearchFromRoot(Context& c) {
  index_state::SetStackDepth(c.state, 0);
  index_state::SetCursorBefore(c.state, 0);
  const std::uint16_t root = index_state::RootPage(c.state);
  if (!CheckNodePage(c, root)) return c.abortStatus;
  index_state::SetCurrentPage(c.state, root);
  for (;;) {
    const std::uint16_t page = index_state::CurrentPage(c.state);
    if (!LoadPage(c, page)) return c.abortStatus;
    switch (ScanNode(c)) {
      case ScanOutcome::kAborted:
        return c.abortStatus;
      case ScanOutcome::kFound:
        if (!DeliverEntry(c, false)) return c.abortStatus;
        return 0;
      case ScanOutcome::kNotFound:
        break;
    }
    const std::uint8_t pos = index_state::CurrentPos(c.state);
    const std::uint16_t child = node_page::ChildLeftOf(c.page, pos, c.keyLength);
    // The cursor now lies just before the first greater entry in key order.
    if (child == 0) return Status::KeyNotFound;
    if (!CheckNodePage(c, child)) return c.abortStatus;
    if (const StatusCode status = Push(c, {page, pos, index_state::CursorBefore(c.state)});
        status != 0) {
      return status;
    }
    index_state::SetCurrentPage(c.state, child);
  }
}

}  // namespace korval::engine
