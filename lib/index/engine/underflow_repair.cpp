// Repairing the nodes a removal leaves with too few entries, from the node
// that lost the entry up towards the root.
//
// A node may hold fewer entries than the smaller half of a split (trees the
// sort build makes end every level with such a node) as long as nothing is
// taken from it. When something is, it is joined with a sibling and the
// separator between the two in their parent: the joined entries go to one
// page when they fit, the left one (so that the sentinel's page 1 stays the
// leftmost leaf and, once the index is empty again, its root), and the
// parent loses the separator and the emptied page, which may leave the
// parent short in turn; otherwise they are split evenly over the two pages
// with a new separator, and the repair ends. A sibling may be an empty
// subtree (child word 0, in sort-built trees): joining with it moves the
// separator down into the node. Neither move changes the depth of any
// entry's node below the root, so no tree grows deeper than it was.
//
// Every changed page is written once, children before parents; pages that
// leave the tree are chained as free last, so that a failed write never
// leaves a page that the tree still names on the chain.
#include <algorithm>

#include "index/engine/removal.h"

namespace korval::engine {
namespace {

// Two nodes and their separator laid out as one node of up to
// 2 * maxEntries + 1 entries.
constexpr std::size_t kJoinedSize =
    2 * node_page::kPageSize +
    static_cast<std::size_t>(node_page::EntrySize(node_page::kMaxKeyLength));

NodeImage parent;
NodeImage sibling;
std::array<std::uint8_t, kJoinedSize> joined;
// At most one page leaves per level, the root's included.
std::array<std::uint16_t, index_state::kPathCapacity + 1> released;

bool FoundDamage(Context& c) {
  Damaged(c);
  return false;
}

// What the smaller half of a split holds: a node with fewer is repaired once
// it loses an entry.
int MinimumEntries(const Context& c) { return (c.maxEntries - 1) / 2; }

bool WriteImage(Context& c, const NodeImage& image) {
  std::copy(image.bytes.begin(), image.bytes.end(), c.page.begin());
  return WritePage(c, image.page);
}

// A node that the tree names must hold entries.
bool LoadImage(Context& c, std::uint16_t page, NodeImage& image) {
  if (!CheckNodePage(c, page) || !LoadPage(c, page)) return false;
  if (LoadedEntryCount(c) == 0) return FoundDamage(c);
  image.page = page;
  std::copy(c.page.begin(), c.page.end(), image.bytes.begin());
  return true;
}

// The parent named by `above`, whose child left of its entry index must be
// `child`; taken from the changed ancestor when that is the one.
bool LoadParent(Context& c, const index_state::PathElement& above, std::uint16_t child,
                NodeImage*& changedAncestor) {
  if (changedAncestor != nullptr && changedAncestor->page == above.page) {
    parent = *changedAncestor;
    changedAncestor = nullptr;
  } else if (!LoadImage(c, above.page, parent)) {
    return false;
  }
  if (above.entryIndex > node_page::EntryCount(parent.bytes) ||
      node_page::ChildLeftOf(parent.bytes, above.entryIndex, c.keyLength) != child) {
    return FoundDamage(c);
  }
  return true;
}

int UsedBytes(int entries, int keyLength) {
  return node_page::EntryOffset(entries, keyLength) - node_page::kLeftmostChildOffset;
}

// Lays out left, the parent's entry `separator` and right as one node in
// `joined`; returns its entry count.
int Join(const Context& c, const NodeImage& left, int separator, const NodeImage& right) {
  const int k = c.keyLength;
  const int leftCount = node_page::EntryCount(left.bytes);
  const int rightCount = node_page::EntryCount(right.bytes);
  const auto at = [](int offset) { return joined.begin() + offset; };
  std::fill(joined.begin(), joined.end(), 0);
  std::copy_n(left.bytes.begin() + node_page::kLeftmostChildOffset, UsedBytes(leftCount, k),
              at(node_page::kLeftmostChildOffset));
  std::copy_n(parent.bytes.begin() + node_page::EntryOffset(separator, k),
              k + node_page::kRecordNumberSize, at(node_page::EntryOffset(leftCount, k)));
  std::copy_n(right.bytes.begin() + node_page::kLeftmostChildOffset, UsedBytes(rightCount, k),
              at(node_page::ChildRightOffset(leftCount, k)));
  return leftCount + 1 + rightCount;
}

// Fills image with `count` entries of `joined` starting at entry `first`,
// with the child words around them.
void TakeJoined(const Context& c, int first, int count, NodeImage& image) {
  image.bytes.fill(0);
  node_page::SetEntryCount(image.bytes, static_cast<std::uint8_t>(count));
  std::copy_n(joined.begin() + node_page::ChildLeftOffset(first, c.keyLength),
              UsedBytes(count, c.keyLength), image.bytes.begin() + node_page::kLeftmostChildOffset);
}

}  // namespace

bool RepairAfterRemoval(Context& c, NodeImage& node, RemovalPath& path,
                        NodeImage* changedAncestor) {
  const int k = c.keyLength;
  int releasedCount = 0;
  for (;;) {
    const int count = node_page::EntryCount(node.bytes);
    if (path.depth == 0) {
      if (node.page != index_state::RootPage(c.state)) return FoundDamage(c);
      if (count > 0) {
        if (!WriteImage(c, node)) return false;
        break;
      }
      // The root lost its last entry: its only child is the root now. The
      // sentinel always stays, so there is one.
      const std::uint16_t child = node_page::ChildLeftOf(node.bytes, 0, k);
      if (child == 0) return FoundDamage(c);
      index_state::SetRootPage(c.state, child);
      released[static_cast<std::size_t>(releasedCount++)] = node.page;
      break;
    }
    if (count >= MinimumEntries(c)) {
      if (!WriteImage(c, node)) return false;
      break;
    }

    const index_state::PathElement above = path.element[static_cast<std::size_t>(--path.depth)];
    if (!LoadParent(c, above, node.page, changedAncestor)) return false;
    const int parentCount = node_page::EntryCount(parent.bytes);
    const int at = above.entryIndex;
    const std::uint16_t rightSibling =
        at < parentCount ? node_page::ChildRightOf(parent.bytes, at, k) : 0;
    const std::uint16_t leftSibling = at > 0 ? node_page::ChildLeftOf(parent.bytes, at - 1, k) : 0;
    // A sibling with entries first, the right one before the left one.
    const bool withRight = at < parentCount && (rightSibling != 0 || leftSibling == 0 || at == 0);
    const std::uint16_t siblingPage = withRight ? rightSibling : leftSibling;
    const int separator = withRight ? at : at - 1;
    if (siblingPage == 0) {
      sibling = NodeImage{};
    } else if (siblingPage == node.page || siblingPage == parent.page ||
               (changedAncestor != nullptr && siblingPage == changedAncestor->page)) {
      return FoundDamage(c);
    } else if (!LoadImage(c, siblingPage, sibling)) {
      return false;
    }
    NodeImage& left = withRight ? node : sibling;
    NodeImage& right = withRight ? sibling : node;
    const int total = Join(c, left, separator, right);

    if (total > c.maxEntries) {
      // Too many for one page: split evenly, with a new separator between.
      const int leftCount = total / 2;
      TakeJoined(c, 0, leftCount, left);
      TakeJoined(c, leftCount + 1, total - leftCount - 1, right);
      std::copy_n(joined.begin() + node_page::EntryOffset(leftCount, k),
                  k + node_page::kRecordNumberSize,
                  parent.bytes.begin() + node_page::EntryOffset(separator, k));
      if (!WriteImage(c, left) || !WriteImage(c, right) || !WriteImage(c, parent)) return false;
      break;
    }

    // One page holds them all: the left one, unless the left subtree is empty.
    const std::uint16_t kept = left.page != 0 ? left.page : right.page;
    const std::uint16_t emptied = left.page != 0 ? right.page : 0;
    node.page = kept;
    TakeJoined(c, 0, total, node);
    if (!WriteImage(c, node)) return false;
    if (emptied != 0) released[static_cast<std::size_t>(releasedCount++)] = emptied;
    node_page::RemoveEntry(parent.bytes, separator, false, k);
    node_page::SetChildLeftOf(parent.bytes, separator, k, kept);
    node = parent;
  }
  if (changedAncestor != nullptr && !WriteImage(c, *changedAncestor)) return false;
  for (int i = 0; i < releasedCount; ++i) {
    if (!ReleasePage(c, released[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

}  // namespace korval::engine
