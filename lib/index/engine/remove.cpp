// Remove: takes the entry whose key equals the key buffer out of the tree.
// The key operations stand the cursor on that entry before they ask, and its
// path stack then serves as the way back to the root; otherwise a search
// finds it. An entry with an empty subtree on one side leaves together with
// that empty side. An entry between two subtrees hands its place to its
// successor, the first entry of the subtree to its right, which has an empty
// subtree on its left and so leaves its own node the simple way. The node
// that lost an entry is then repaired on the way up (underflow_repair.cpp).
//
// With a take-over prefix, an entry that follows the removed one and agrees
// with it in that many leading bytes takes over the removed key: no entry
// lies between the two, so the order holds. The key operations use this to
// keep sequence number 0 on the first entry of a user key.
#include <algorithm>
#include <cstring>

#include "index/engine/removal.h"

namespace korval::engine {
namespace {

std::array<std::uint8_t, node_page::kMaxKeyLength> removedKey;
NodeImage node;
NodeImage changedAncestor;

bool KeyBufferIsSentinel(const Context& c) {
  return std::all_of(c.key.begin(), c.key.begin() + c.keyLength,
                     [](std::uint8_t byte) { return byte == 0; });
}

bool CursorIsOnKeyBuffer(Context& c) {
  const std::uint16_t page = index_state::CurrentPage(c.state);
  if (page == 0 || index_state::CursorBefore(c.state) != 0 ||
      page >= index_state::NextFreePage(c.state)) {
    return false;
  }
  if (!LoadPage(c, page)) return false;
  const int pos = index_state::CurrentPos(c.state);
  return pos < LoadedEntryCount(c) &&
         std::memcmp(
             node_page::EntryKey(std::span<const std::uint8_t>(c.page), pos, c.keyLength).data(),
             c.key.data(), static_cast<std::size_t>(c.keyLength)) == 0;
}

// Puts the cursor on the entry of the key buffer and loads its page: 0; 200
// when there is none; 210 or an abort status.
StatusCode LocateKeyBuffer(Context& c) {
  if (CursorIsOnKeyBuffer(c)) return 0;
  if (c.aborted) return c.abortStatus;
  const StatusCode status = Search(c);
  if (c.aborted) return c.abortStatus;
  return status == Status::IndexEmpty ? Status::KeyNotFound : status;
}

// The path stack as the removal walks it, checked: whole elements only.
bool LoadPath(Context& c, RemovalPath& path) {
  const int depth = index_state::StackDepth(c.state);
  if (depth % index_state::kPathElementSize != 0 || depth > index_state::kMaxStackDepth) {
    Damaged(c);
    return false;
  }
  path.depth = depth / index_state::kPathElementSize;
  for (int i = 0; i < path.depth; ++i) {
    path.element[static_cast<std::size_t>(i)] = index_state::ReadPathElement(c.state, i);
  }
  return true;
}

bool Extend(Context& c, RemovalPath& path, std::uint16_t page, int entryIndex) {
  if (path.depth == index_state::kPathCapacity) {
    Abort(c, Status::PathStackFull);
    return false;
  }
  path.element[static_cast<std::size_t>(path.depth++)] = {page,
                                                          static_cast<std::uint8_t>(entryIndex), 1};
  return true;
}

// Loads the node holding the successor of the entry at `pos` of node, whose
// right subtree starts at `page`, extending the path down to it.
bool FindSuccessorNode(Context& c, RemovalPath& path, int pos, std::uint16_t& page) {
  if (!Extend(c, path, node.page, pos + 1)) return false;
  for (;;) {
    if (!CheckNodePage(c, page) || !LoadPage(c, page)) return false;
    if (LoadedEntryCount(c) == 0) {
      Damaged(c);
      return false;
    }
    const std::uint16_t leftmost = node_page::ChildLeftOf(c.page, 0, c.keyLength);
    if (leftmost == 0) return true;
    if (!Extend(c, path, page, 0)) return false;
    page = leftmost;
  }
}

// Takes out the entry the cursor is on and repairs the tree. Nothing is
// written before every page the removal needs to find has been read.
bool RemoveEntryAtCursor(Context& c) {
  RemovalPath path;
  const std::uint16_t page = index_state::CurrentPage(c.state);
  if (!LoadPath(c, path) || !LoadPage(c, page)) return false;
  const int pos = index_state::CurrentPos(c.state);
  if (pos >= LoadedEntryCount(c)) {
    Damaged(c);
    return false;
  }
  node.page = page;
  std::copy(c.page.begin(), c.page.end(), node.bytes.begin());
  const std::uint16_t left = node_page::ChildLeftOf(node.bytes, pos, c.keyLength);
  const std::uint16_t right = node_page::ChildRightOf(node.bytes, pos, c.keyLength);
  if (left == 0 || right == 0) {
    node_page::RemoveEntry(node.bytes, pos, left == 0, c.keyLength);
    return RepairAfterRemoval(c, node, path, nullptr);
  }
  changedAncestor = node;
  std::uint16_t successorPage = right;
  if (!FindSuccessorNode(c, path, pos, successorPage)) return false;
  // The successor's key and record number take the removed entry's place.
  std::copy_n(c.page.begin() + node_page::EntryOffset(0, c.keyLength),
              c.keyLength + node_page::kRecordNumberSize,
              changedAncestor.bytes.begin() + node_page::EntryOffset(pos, c.keyLength));
  node.page = successorPage;
  std::copy(c.page.begin(), c.page.end(), node.bytes.begin());
  node_page::RemoveEntry(node.bytes, 0, true, c.keyLength);
  return RepairAfterRemoval(c, node, path, &changedAncestor);
}

}  // namespace

StatusCode Remove(Context& c) {
  // The sentinel stays: every index holds it.
  if (KeyBufferIsSentinel(c)) return Status::KeyNotFound;
  const StatusCode located = LocateKeyBuffer(c);
  if (located != 0) return located;
  if (index_state::KeyCounter(c.state) <= 1) return Damaged(c);
  std::copy_n(c.key.begin(), c.keyLength, removedKey.begin());

  bool takeOver = false;
  std::uint32_t takenRecord = 0;
  if (c.takeOverPrefix > 0) {
    const auto prefix = static_cast<std::size_t>(std::min(c.takeOverPrefix, c.keyLength));
    const StatusCode next = Next(c);
    if (c.aborted) return c.abortStatus;
    takeOver = next == 0 && std::memcmp(c.key.data(), removedKey.data(), prefix) == 0;
    if (takeOver) {
      // The following entry leaves instead; its record number moves into the removed key.
      takenRecord =
          node_page::EntryRecordNumber(c.page, index_state::CurrentPos(c.state), c.keyLength);
    } else {
      const StatusCode back = Previous(c);
      if (c.aborted) return c.abortStatus;
      if (back != 0 || std::memcmp(c.key.data(), removedKey.data(),
                                   static_cast<std::size_t>(c.keyLength)) != 0) {
        return Damaged(c);
      }
    }
  }
  if (!RemoveEntryAtCursor(c)) return c.abortStatus;
  index_state::SetKeyCounter(c.state, index_state::KeyCounter(c.state) - 1);

  std::copy_n(removedKey.begin(), c.keyLength, c.key.begin());
  if (takeOver) {
    const StatusCode found = SearchFromRoot(c);
    if (c.aborted) return c.abortStatus;
    if (found != 0) return Damaged(c);
    node_page::SetEntryRecordNumber(c.page, index_state::CurrentPos(c.state), c.keyLength,
                                    takenRecord);
    if (!WritePage(c, index_state::CurrentPage(c.state))) return c.abortStatus;
  }
  Reset(c);
  c.recordRegister = c.requestRecordNumber;
  return 0;
}

}  // namespace korval::engine
