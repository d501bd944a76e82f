// Building the levels above the leaves. Each page of a level gives its last
// entry to the level above and keeps the rest: a parent entry is the last
// entry of the child page to its left. A page that held a single entry hands
// it on together with its leftmost child and stays in the file empty and
// unreferenced (keeping its leftmost child word). While a level is built, a
// full parent page's rightmost child is the next parent page of that level;
// once the level above takes the page's last entry, the page's rightmost
// child becomes the child that stood left of that entry. The last page of
// every level, and so the root, ends with a rightmost child of 0.
//
// The pages of a level are read, changed and written back in blocks, and the
// parent pages are collected and written in blocks; a level's parents lie
// after its last page, so the two never overlap and the file ends up as if
// every page were read and written one at a time.
#include <algorithm>
#include <array>
#include <cstring>

#include "bulk/bulk_resources.h"
#include "bulk/index_build.h"
#include "foundation/byte_codec.h"
#include "index/engine/node_page.h"
#include "index/index_header.h"
#include "table/data_file_layout.h"

namespace korval::detail {
namespace {

namespace page = node_page;

// Offset of a page in the index file.
StatusCode PageOffset(std::int64_t pageNumber, std::int32_t& offset) {
  return FileOffset(pageNumber * page::kPageSize, offset);
}

class LevelBuilder {
 public:
  LevelBuilder(const IndexBuild& build, BulkBuffer& children, BulkBuffer& parents, FileHandle file)
      : keyLength_(build.storedKeyLength),
        maxEntries_(build.maxEntries),
        blockPages_(build.tier->leafBufferPages),
        children_(children),
        parents_(parents),
        file_(file) {}

  // Builds the level above pages first..last (consecutive pages of one
  // level) on the pages after last; lastParent receives its last page.
  StatusCode BuildParentLevel(std::int64_t first, std::int64_t last, std::int64_t& lastParent) {
    out_ = last + 1;
    parentsFirst_ = out_;
    parentsHeld_ = 0;
    entries_ = 0;
    StartParentPage();
    for (std::int64_t block = first; block <= last; block += blockPages_) {
      const auto count =
          static_cast<std::int32_t>(std::min<std::int64_t>(blockPages_, last - block + 1));
      StatusCode status = TransferPages(block, count, children_, true);
      for (std::int32_t i = 0; status == 0 && i < count; ++i) {
        status = TakeLastEntry(ChildPage(i), block + i);
      }
      if (status == 0) status = TransferPages(block, count, children_, false);
      if (status != 0) return status;
    }
    FinishParentPage();
    lastParent = out_;
    return TransferPages(parentsFirst_, parentsHeld_ + 1, parents_, false);
  }

 private:
  page::Bytes ChildPage(std::int32_t i) { return PageIn(children_, i); }
  page::Bytes ParentPage() { return PageIn(parents_, parentsHeld_); }
  static page::Bytes PageIn(BulkBuffer& buffer, std::int32_t i) {
    return buffer.bytes().subspan(static_cast<std::size_t>(i) * page::kPageSize, page::kPageSize);
  }

  StatusCode TransferPages(std::int64_t firstPage, std::int32_t count, BulkBuffer& buffer,
                           bool read) {
    std::int32_t offset = 0;
    const StatusCode placed = PageOffset(firstPage, offset);
    if (placed != 0) return placed;
    const auto bytes = buffer.bytes().first(static_cast<std::size_t>(count) * page::kPageSize);
    return read ? ReadBlock(file_, offset, bytes) : WriteBlock(file_, offset, bytes);
  }

  void StartParentPage() {
    const page::Bytes parent = ParentPage();
    std::fill(parent.begin(), parent.end(), 0);
  }

  // Moves child's last entry into the parent page being filled.
  StatusCode TakeLastEntry(page::Bytes child, std::int64_t childNumber) {
    const int count = page::EntryCount(child);
    if (count == 0) return 0;
    if (count > maxEntries_) return Status::IndexDamaged;
    if (++entries_ > maxEntries_) {
      StatusCode status = CloseFullParentPage();
      if (status != 0) return status;
      entries_ = 1;
    }
    const page::Bytes parent = ParentPage();
    const int slot = entries_ - 1;
    const int last = count - 1;
    if (count > 1) {
      std::memcpy(page::EntryKey(parent, slot, keyLength_).data(),
                  page::EntryKey(child, last, keyLength_).data(),
                  static_cast<std::size_t>(keyLength_ + page::kRecordNumberSize));
      page::SetChildLeftOf(parent, slot, keyLength_, static_cast<std::uint16_t>(childNumber));
    } else {
      // The child's leftmost child word, key and record number.
      std::memcpy(
          &parent[static_cast<std::size_t>(page::ChildLeftOffset(slot, keyLength_))],
          &child[page::kLeftmostChildOffset],
          static_cast<std::size_t>(page::kChildSize + keyLength_ + page::kRecordNumberSize));
    }
    page::SetEntryCount(child, static_cast<std::uint8_t>(last));
    const auto removed = static_cast<std::ptrdiff_t>(page::EntryOffset(last, keyLength_));
    std::fill(child.begin() + removed, child.end(), 0);
    return 0;
  }

  // A full parent page points on to the next parent page of its level.
  StatusCode CloseFullParentPage() {
    const page::Bytes parent = ParentPage();
    page::SetEntryCount(parent, static_cast<std::uint8_t>(maxEntries_));
    page::SetChildRightOf(parent, maxEntries_ - 1, keyLength_,
                          static_cast<std::uint16_t>(out_ + 1));
    ++out_;
    if (++parentsHeld_ == blockPages_) {
      const StatusCode written = TransferPages(parentsFirst_, parentsHeld_, parents_, false);
      if (written != 0) return written;
      parentsFirst_ += parentsHeld_;
      parentsHeld_ = 0;
    }
    StartParentPage();
    return 0;
  }

  // The last parent page of the level has no page to its right.
  void FinishParentPage() {
    const page::Bytes parent = ParentPage();
    page::SetEntryCount(parent, static_cast<std::uint8_t>(entries_));
    if (entries_ > 0) page::SetChildRightOf(parent, entries_ - 1, keyLength_, 0);
    page::ZeroFillAfterEntries(parent, keyLength_);
  }

  int keyLength_;
  int maxEntries_;
  std::int32_t blockPages_;
  BulkBuffer& children_;
  BulkBuffer& parents_;
  FileHandle file_;
  std::int64_t out_ = 0;           // the parent page being filled
  std::int64_t parentsFirst_ = 0;  // page number of the first parent page held
  std::int32_t parentsHeld_ = 0;   // full parent pages held before the one being filled
  int entries_ = 0;                // entries in the parent page being filled
};

// rootPage, keyCounter, firstFreePage (0: a built index has no freed pages) and
// nextFreePage of the header page.
constexpr std::size_t kHeaderFieldsOffset = index_state::kRootPageOffset;
constexpr std::size_t kHeaderFieldsSize = index_state::kKeyLengthOffset - kHeaderFieldsOffset;

std::array<std::uint8_t, kHeaderFieldsSize> HeaderFields(std::int64_t root,
                                                         std::uint32_t keyCount) {
  std::array<std::uint8_t, kHeaderFieldsSize> fields{};
  const auto at = [&](std::size_t offset) { return &fields[offset - kHeaderFieldsOffset]; };
  EncodeU16(at(index_state::kRootPageOffset), static_cast<std::uint16_t>(root));
  EncodeU24(at(index_state::kKeyCounterOffset), keyCount + 1);
  EncodeU16(at(index_state::kNextFreePageOffset), static_cast<std::uint16_t>(root + 1));
  return fields;
}

}  // namespace

StatusCode BuildUpperLevels(const IndexBuild& build) {
  StatusCode status = 0;
  std::int64_t first = 1;
  std::int64_t last = build.leafPages;
  if (first < last) {
    BulkBuffer children;
    BulkBuffer parents;
    const auto blockBytes = static_cast<std::size_t>(build.tier->leafBufferPages) * page::kPageSize;
    status = children.Allocate(blockBytes);
    if (status == 0) status = parents.Allocate(blockBytes);
    LevelBuilder levels(build, children, parents, build.newIndex);
    while (status == 0 && first < last) {
      std::int64_t lastParent = 0;
      status = levels.BuildParentLevel(first, last, lastParent);
      first = last + 1;
      last = lastParent;
    }
  }
  if (status == 0) {
    status = WriteBlock(build.newIndex, static_cast<std::int32_t>(kHeaderFieldsOffset),
                        HeaderFields(last, build.keyCount));
  }
  return status;
}

}  // namespace korval::detail
