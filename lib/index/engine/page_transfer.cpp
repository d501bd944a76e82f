// Page transfer between the page buffer and the index file, and the checks
// that keep a damaged header or page from steering the engine outside its
// buffers.
#include <algorithm>

#include "index/engine/engine_context.h"

namespace korval::engine {

StatusCode Abort(Context& c, StatusCode status) {
  c.aborted = true;
  c.abortStatus = status;
  return status;
}

StatusCode Damaged(Context& c) { return Abort(c, Status::IndexDamaged); }

bool CheckHeader(Context& c) {
  if (!index_state::GeometryIsSound(c.state)) {
    Damaged(c);
    return false;
  }
  c.keyLength = index_state::KeyLength(c.state);
  c.maxEntries = index_state::MaxEntries(c.state);
  return true;
}

bool CheckNodePage(Context& c, std::uint16_t page) {
  // Every node page in use lies below nextFreePage.
  if (page == 0 || page >= index_state::NextFreePage(c.state)) {
    Damaged(c);
    return false;
  }
  return true;
}

bool LoadPage(Context& c, std::uint16_t page) {
  if (page != index_state::BufferedPage(c.state)) {
    index_state::SetBufferedPage(c.state, page);
    const StatusCode status = c.pages.ReadIndexPage(page);
    if (status != 0) {
      Abort(c, status);
      return false;
    }
  }
  // Every scan, entry offset and child offset is bounded by this count.
  if (node_page::EntryCount(c.page) > c.maxEntries) {
    Damaged(c);
    return false;
  }
  return true;
}

bool WritePage(Context& c, std::uint16_t page) {
  node_page::ZeroFillAfterEntries(c.page, c.keyLength);
  if (page == 0) {
    Abort(c, Status::InvalidPageNumber);
    return false;
  }
  index_state::SetBufferedPage(c.state, page);
  const StatusCode status = c.pages.WriteIndexPage(page);
  if (status != 0) {
    Abort(c, status);
    return false;
  }
  return true;
}

}  // namespace korval::engine
