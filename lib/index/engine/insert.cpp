// Insert: stores a key in the leaf where a failed search left the cursor and
// splits full nodes upwards. A split keeps the left half on its page, gives
// the right half a new page and sends the median up to the parent (or to a
// new root, on the page allocated after that). Every changed page is written once
// complete: left half, right half, then parent.
#include <algorithm>

#include "index/engine/engine_context.h"

namespace korval::engine {
namespace {

// The pending entry that goes into a node: left child, key, record number,
// right child (K + 7 bytes).
constexpr int kPendingLeftChildOffset = 0;
constexpr int kPendingKeyOffset = node_page::kChildSize;
constexpr int PendingEntrySize(int keyLength) {
  return node_page::kChildSize + node_page::EntrySize(keyLength);
}
constexpr std::size_t kPendingEntrySize =
    static_cast<std::size_t>(PendingEntrySize(node_page::kMaxKeyLength));
// A node page with room for one entry more than fits: a full node plus the new
// entry, before it is split.
constexpr std::size_t kWorkPageSize =
    node_page::kPageSize + static_cast<std::size_t>(node_page::EntrySize(node_page::kMaxKeyLength));

std::array<std::uint8_t, kPendingEntrySize> pendingEntry;
std::array<std::uint8_t, kWorkPageSize> workPage;

int PendingRightChildOffset(int keyLength) {
  return kPendingKeyOffset + keyLength + node_page::kRecordNumberSize;
}

void PreparePendingEntry(const Context& c) {
  pendingEntry.fill(0);
  std::copy_n(c.key.begin(), c.keyLength, pendingEntry.begin() + kPendingKeyOffset);
  detail::EncodeU24(&pendingEntry[static_cast<std::size_t>(kPendingKeyOffset + c.keyLength)],
                    c.requestRecordNumber);
}

// Copies the loaded node into the work page with the pending entry inserted as
// entry `pos`; returns the new entry count. The pending entry's left child
// replaces the child word to the left of the old entry `pos`, its right child
// the moved copy of that word.
int InsertPendingIntoWorkPage(const Context& c, int pos) {
  std::copy(c.page.begin(), c.page.end(), workPage.begin());
  const auto from = workPage.begin() + node_page::ChildLeftOffset(pos, c.keyLength);
  const auto pageEnd = workPage.begin() + node_page::kPageSize;
  std::copy_backward(from, pageEnd, pageEnd + node_page::EntrySize(c.keyLength));
  std::copy_n(pendingEntry.begin(), PendingEntrySize(c.keyLength), from);
  return workPage[node_page::kCountOffset] + 1;
}

// Inserts the pending entry as entry `pos` of the loaded node of `count`
// entries, which has room for one more, where it lies: the same bytes as the
// work page would give up to the new last entry, without copying the page
// twice. The bytes behind the entries are zeroed by the page write.
void InsertPendingInPlace(Context& c, int pos, int count) {
  const auto from = c.page.begin() + node_page::ChildLeftOffset(pos, c.keyLength);
  const auto usedEnd = c.page.begin() + node_page::EntryOffset(count, c.keyLength);
  std::copy_backward(from, usedEnd, usedEnd + node_page::EntrySize(c.keyLength));
  std::copy_n(pendingEntry.begin(), PendingEntrySize(c.keyLength), from);
  c.page[node_page::kCountOffset] = static_cast<std::uint8_t>(count + 1);
}

// Splits the overfull work page of `count` entries: the current page keeps
// entries 0..m-1, a new page takes entries m+1.., and the median m becomes the
// pending entry with the two halves as its children. False when aborted.
bool SplitWorkPage(Context& c, int count) {
  const int keyLength = c.keyLength;
  const int median = count / 2;
  const std::uint16_t leftPage = index_state::CurrentPage(c.state);

  std::copy_n(workPage.begin() + node_page::EntryOffset(median, keyLength),
              keyLength + node_page::kRecordNumberSize, pendingEntry.begin() + kPendingKeyOffset);
  detail::EncodeU16(&pendingEntry[kPendingLeftChildOffset], leftPage);

  // The write zeroes the tail from entry m on; the child to the right of entry
  // m - 1 (the median's left child) stays.
  workPage[node_page::kCountOffset] = static_cast<std::uint8_t>(median);
  std::copy_n(workPage.begin(), node_page::kPageSize, c.page.begin());
  if (!WritePage(c, leftPage)) return false;

  std::uint16_t rightPage = 0;
  if (!AllocatePage(c, rightPage)) return false;
  detail::EncodeU16(&pendingEntry[static_cast<std::size_t>(PendingRightChildOffset(keyLength))],
                    rightPage);
  // The median's right child becomes the new page's leftmost child.
  const int moveFrom = node_page::ChildRightOffset(median, keyLength);
  const int moveEnd = node_page::EntryOffset(count, keyLength);
  std::copy(workPage.begin() + moveFrom, workPage.begin() + moveEnd,
            c.page.begin() + node_page::kLeftmostChildOffset);
  c.page[node_page::kCountOffset] = static_cast<std::uint8_t>(count - median - 1);
  return WritePage(c, rightPage);
}

}  // namespace

StatusCode Insert(Context& c) {
  bool split = false;
  StatusCode status = 0;
  if (index_state::KeyCounter(c.state) <= 1) {
    // Page 1 is the root of every empty index.
    index_state::SetRootPage(c.state, 1);
    status = SearchFromRoot(c);
  } else {
    status = Search(c);
  }
  if (c.aborted) return c.abortStatus;
  if (status == 0) return Status::DuplicateKey;
  if (status != Status::KeyNotFound) return status;

  PreparePendingEntry(c);
  index_state::SetKeyCounter(c.state, index_state::KeyCounter(c.state) + 1);

  int pos = index_state::CurrentPos(c.state);
  for (;;) {
    const int loaded = node_page::EntryCount(c.page);
    if (loaded < c.maxEntries) {
      InsertPendingInPlace(c, pos, loaded);
      if (!WritePage(c, index_state::CurrentPage(c.state))) return c.abortStatus;
      // After a split the new entry may have moved anywhere: find it again.
      if (split) return Search(c);
      index_state::SetCurrentPos(c.state, static_cast<std::uint8_t>(pos));
      index_state::SetCursorBefore(c.state, 0);
      return 0;
    }
    split = true;
    if (!SplitWorkPage(c, InsertPendingIntoWorkPage(c, pos))) return c.abortStatus;
    switch (Pop(c)) {
      case PopOutcome::kAborted:
        return c.abortStatus;
      case PopOutcome::kPopped:
        if (!LoadPage(c, index_state::CurrentPage(c.state))) return c.abortStatus;
        pos = index_state::CurrentPos(c.state);
        if (pos > LoadedEntryCount(c)) return Damaged(c);
        break;
      case PopOutcome::kStackEmpty: {
        // The root split: a new root holds the median alone.
        std::uint16_t root = 0;
        if (!AllocatePage(c, root)) return c.abortStatus;
        index_state::SetRootPage(c.state, root);
        pos = 0;
        break;
      }
    }
  }
}

}  // namespace korval::engine
