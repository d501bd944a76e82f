// What the two halves of a removal share: taking the entry out of its node
// (remove.cpp) and repairing the nodes that end up with too few entries on
// the way back to the root (underflow_repair.cpp). Internal to the engine.
#ifndef KORVAL_INDEX_ENGINE_REMOVAL_H
#define KORVAL_INDEX_ENGINE_REMOVAL_H

#include <array>
#include <cstdint>

#include "index/engine/engine_context.h"

namespace korval::engine {

// A node page held apart from the page buffer while a removal changes several
// pages. Page 0 with all bytes zero stands for an empty subtree.
struct NodeImage {
  std::uint16_t page = 0;
  std::array<std::uint8_t, node_page::kPageSize> bytes{};
};

// The ancestors of the node that lost an entry, root first: each element's
// child to the left of its entry index is the next node down.
struct RemovalPath {
  std::array<index_state::PathElement, index_state::kPathCapacity> element{};
  int depth = 0;
};

// Writes node, which has just lost one entry, and repairs it and its
// ancestors: a node left with fewer entries than a split leaves is joined
// with a sibling and the separator between them, and the joined entries are
// split evenly again when they do not fit one page; a root left without
// entries hands the root over to its only child. changedAncestor, when not
// null, is an ancestor of node whose image was changed but not yet written.
// Pages that joining empties go to the chain of freed pages after every
// tree page is written. False when aborted.
bool RepairAfterRemoval(Context& c, NodeImage& node, RemovalPath& path, NodeImage* changedAncestor);

}  // namespace korval::engine

#endif
