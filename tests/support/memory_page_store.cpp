/*
 * MemoryPageStore serves the engine's page callbacks from a vector. A read copies a stored page
 * into the shared buffer, and a write copies the buffer out, growing the vector as needed.
 * Counters, a log of written pages and one-shot armed failures let tests count transfers and
 * inject errors.
 */
#include "support/memory_page_store.h"

#include <algorithm>

namespace korval::testing {

StatusCode MemoryPageStore::ReadIndexPage(std::uint16_t page) {
  ++reads;
  // The count rises before the failure check, so failed attempts are counted too. With FailRead(2,
  // s) the next read passes and the one after fails; afterwards the counter stays 0, so it fails
  // only once.
  if (failReadAt_ > 0 && --failReadAt_ == 0) return failReadStatus_;
  if (page >= pages.size()) return Status::ShortTransfer;
  buffer_ = pages[page];
  return 0;
}

StatusCode MemoryPageStore::WriteIndexPage(std::uint16_t page) {
  ++writes;
  if (failWriteAt_ > 0 && --failWriteAt_ == 0) return failWriteStatus_;
  // The check comes before the resize, so a refused write does not grow the store to 65536 pages.
  if (page == 65535 && !allowPage65535_) return Status::InvalidPageNumber;
  // Any gap is filled with zeroed pages.
  if (page >= pages.size()) pages.resize(std::size_t{page} + 1, Page{});
  pages[page] = buffer_;
  // Only successful writes are logged, in the order they happened.
  writtenPages.push_back(page);
  return 0;
}

void MemoryPageStore::FailRead(int n, StatusCode status) {
  failReadAt_ = n;
  failReadStatus_ = status;
}

void MemoryPageStore::FailWrite(int n, StatusCode status) {
  failWriteAt_ = n;
  failWriteStatus_ = status;
}

void MemoryPageStore::Disarm() {
  failReadAt_ = 0;
  failWriteAt_ = 0;
}

}  // namespace korval::testing
