// An in-memory index file for driving the B-tree engine without the file
// layer: a vector of 512-byte pages behind the engine's page callbacks. It
// counts transfers, logs the pages written, and can fail the Nth read or write
// with a chosen status.
#ifndef KORVAL_TESTS_SUPPORT_MEMORY_PAGE_STORE_H
#define KORVAL_TESTS_SUPPORT_MEMORY_PAGE_STORE_H

#include <array>
#include <cstdint>
#include <vector>

#include "index/engine/engine.h"

namespace korval::testing {

using Page = std::array<std::uint8_t, 512>;

class MemoryPageStore final : public engine::PageCallbacks {
 public:
  // Transfers go between the pages and `buffer` (the page buffer of the index).
  explicit MemoryPageStore(Page& buffer) : buffer_(buffer) {}

  // A page beyond the stored ones reads short (-2), as past the end of a file.
  StatusCode ReadIndexPage(std::uint16_t page) override;
  // Grows the store as needed; page 65535 is refused with 208 unless allowed.
  StatusCode WriteIndexPage(std::uint16_t page) override;

  // The nth read (or write) from now, 1 = the next, fails with status and moves nothing.
  void FailRead(int n, StatusCode status);
  void FailWrite(int n, StatusCode status);
  void Disarm();
  void AllowPage65535() { allowPage65535_ = true; }

  std::vector<Page> pages;
  int reads = 0;
  int writes = 0;
  std::vector<std::uint16_t> writtenPages;

 private:
  Page& buffer_;
  int failReadAt_ = 0;
  int failWriteAt_ = 0;
  StatusCode failReadStatus_ = 0;
  StatusCode failWriteStatus_ = 0;
  bool allowPage65535_ = false;
};

}  // namespace korval::testing

#endif
