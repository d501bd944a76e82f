// Node pages come from the chain of pages that removals freed, most recently
// freed first, and otherwise from nextFreePage, which only grows. The chain
// lives in the pages themselves (node_page.h) and starts at firstFreePage of
// the index state, so an index that never had a removal keeps that word 0.
#include <algorithm>

#include "index/engine/engine_context.h"

namespace korval::engine {
namespace {

void StartNewNode(Context& c, std::uint16_t page) {
  std::fill(c.page.begin(), c.page.end(), 0);
  index_state::SetCurrentPage(c.state, page);
  index_state::SetCurrentPos(c.state, 0);
  index_state::SetCursorBefore(c.state, 1);
}

}  // namespace

bool AllocatePage(Context& c, std::uint16_t& page) {
  const std::uint16_t freed = index_state::FirstFreePage(c.state);
  if (freed == 0) {
    page = index_state::NextFreePage(c.state);
    // No check here: the page writer refuses 65535, and page 0 after a wrap is refused there too.
    index_state::SetNextFreePage(c.state, static_cast<std::uint16_t>(page + 1));
    StartNewNode(c, page);
    return true;
  }
  if (!CheckNodePage(c, freed) || !LoadPage(c, freed)) return false;
  // A freed page holds no entries and links on to another page below
  // nextFreePage; anything else means the chain reached a page in use.
  const std::uint16_t next = node_page::FreePageLink(c.page);
  if (node_page::EntryCount(c.page) != 0 || next == freed ||
      next >= index_state::NextFreePage(c.state)) {
    Damaged(c);
    return false;
  }
  index_state::SetFirstFreePage(c.state, next);
  page = freed;
  StartNewNode(c, page);
  return true;
}

bool ReleasePage(Context& c, std::uint16_t page) {
  std::fill(c.page.begin(), c.page.end(), 0);
  detail::EncodeU16(&c.page[node_page::kLeftmostChildOffset], index_state::FirstFreePage(c.state));
  if (!WritePage(c, page)) return false;
  index_state::SetFirstFreePage(c.state, page);
  return true;
}

}  // namespace korval::engine
