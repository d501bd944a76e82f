// Cursor moves shared by the engine's functions: reset, the empty-index test
// and delivering the entry at the cursor.
#include <algorithm>

#include "index/engine/engine_context.h"

namespace korval::engine {
namespace {

// Entries hold 24-bit record numbers; the register's top byte keeps the request's.
constexpr std::uint32_t kEntryRecordNumberBits = 0xFFFFFF;

}  // namespace

void Reset(Context& c) {
  // cursorBefore is left alone: every function sets it before use.
  index_state::SetCurrentPage(c.state, 0);
  index_state::SetCurrentPos(c.state, 0);
  index_state::SetStackDepth(c.state, 0);
}

bool IndexIsEmpty(Context& c) {
  // A key counter of 1 counts the sentinel alone.
  if (index_state::KeyCounter(c.state) > 1) return false;
  Reset(c);
  return true;
}

int LoadedEntryCount(const Context& c) { return node_page::EntryCount(c.page); }

bool DeliverEntry(Context& c, bool withKey) {
  const int pos = index_state::CurrentPos(c.state);
  if (pos >= LoadedEntryCount(c)) {
    Damaged(c);
    return false;
  }
  index_state::SetCursorBefore(c.state, 0);
  c.recordRegister = (c.recordRegister & ~kEntryRecordNumberBits) |
                     node_page::EntryRecordNumber(c.page, pos, c.keyLength);
  if (withKey) {
    const auto key = node_page::EntryKey(std::span<const std::uint8_t>(c.page), pos, c.keyLength);
    std::copy(key.begin(), key.end(), c.key.begin());
  }
  return true;
}

}  // namespace korval::engine
