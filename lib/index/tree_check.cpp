// The structure part of CheckIndex: the tree walked from the root in key
// order, then the chain of freed pages.
//
// What navigation relies on, and so what is a fault: a root and children
// below the next free page and inside the file; every page reached once;
// 1 .. maxEntries entries on every page reached; no more than the 11 levels
// the engine's path follows; the sentinel (K zero bytes, record 0) first;
// every other key beginning with neither byte 0 nor 255 and above the key
// before it in key order, which also makes each separator bound its
// subtrees; the key counter equal to the entries with the sentinel; freed
// pages below the next free page, empty, and each met once. Trees the sort
// build makes have leaves at several depths, child words of 0 inside the
// tree and emptied pages that nothing names: those are no faults, and the
// emptied pages are counted as unreferenced.
#include <algorithm>
#include <array>
#include <cstring>

#include "index/engine/node_page.h"
#include "index/index_check.h"

namespace korval::detail {
namespace {

// The root and the 10 ancestors the engine's path stack holds.
constexpr int kMaxLevels = index_state::kPathCapacity + 1;

struct Frame {
  int page = 0;
  int count = 0;
  int step = 0;  // even 2i: descend to child i next; odd 2i + 1: visit entry i next
};

class TreeWalk {
 public:
  explicit TreeWalk(IndexCheck& check) : check_(check) {}

  void Run() {
    const int root = index_state::RootPage(check_.slot.state);
    if (!Enter(root, "the root")) return;
    while (depth_ > 0 && !check_.structureFaulty) {
      Frame& frame = stack_[static_cast<std::size_t>(depth_ - 1)];
      const int i = frame.step / 2;
      if (frame.step++ % 2 == 0) {
        const int child =
            node_page::ChildLeftOf(check_.image.Page(frame.page), i, check_.keyLength);
        if (child != 0) Enter(child, EntryPlace(frame.page, i) + ": the child on its left");
      } else if (i < frame.count) {
        Visit(frame.page, i);
      } else {
        --depth_;
      }
    }
    if (check_.structureFaulty) return;
    const std::uint32_t counter = index_state::KeyCounter(check_.slot.state);
    if (counter != entries_) {
      check_.StructureFault("the key counter is " + std::to_string(counter) +
                            " but the tree holds " + std::to_string(entries_) +
                            " entries with the sentinel");
    }
  }

 private:
  // Takes `page` onto the walk when it may be entered; `from` names what points at it.
  bool Enter(int page, const std::string& from) {
    const std::string where = "page " + std::to_string(page) + " (" + from + ")";
    if (page == 0 || page >= check_.nextFreePage) {
      check_.StructureFault(where + " is not below the next free page " +
                            std::to_string(check_.nextFreePage));
    } else if (page >= check_.image.pagesInFile) {
      check_.StructureFault(where + " lies beyond the end of the file");
    } else if (check_.seen[static_cast<std::size_t>(page)]) {
      check_.StructureFault(where + " is reached a second time");
    } else if (depth_ == kMaxLevels) {
      check_.StructureFault(where + " lies deeper than the " + std::to_string(kMaxLevels) +
                            " levels the engine can follow");
    }
    if (check_.structureFaulty) return false;
    const int count = node_page::EntryCount(check_.image.Page(page));
    if (count == 0 || count > check_.maxEntries) {
      check_.StructureFault(where + " holds " + std::to_string(count) + " entries, not 1 to " +
                            std::to_string(check_.maxEntries));
      return false;
    }
    check_.seen[static_cast<std::size_t>(page)] = true;
    ++check_.report.pages;
    stack_[static_cast<std::size_t>(depth_++)] = Frame{page, count, 0};
    check_.report.depth = static_cast<std::int16_t>(std::max<int>(check_.report.depth, depth_));
    return true;
  }

  void Visit(int page, int position) {
    const auto bytes = check_.image.Page(page);
    const auto key = node_page::EntryKey(bytes, position, check_.keyLength);
    const auto length = static_cast<std::size_t>(check_.keyLength);
    if (entries_ == 0) {
      if (std::any_of(key.begin(), key.end(), [](std::uint8_t b) { return b != 0; }) ||
          node_page::EntryRecordNumber(bytes, position, check_.keyLength) != 0) {
        check_.StructureFault(EntryPlace(page, position) +
                              ": the first entry is not the sentinel (zero key, record 0)");
        return;
      }
    } else if (key[0] == 0 || key[0] == 0xFF) {
      check_.StructureFault(EntryPlace(page, position) + ": a key beginning with byte " +
                            std::to_string(key[0]));
      return;
    } else if (std::memcmp(key.data(), previous_.data(), length) <= 0) {
      check_.StructureFault(EntryPlace(page, position) + ": key not above the key before it, at " +
                            EntryPlace(previousPage_, previousPosition_));
      return;
    } else {
      ++check_.report.keys;
      if (check_.entryOfRecord) NoteEntryRecord(check_, page, position);
    }
    std::copy(key.begin(), key.end(), previous_.begin());
    previousPage_ = page;
    previousPosition_ = position;
    ++entries_;
  }

  IndexCheck& check_;
  std::array<Frame, kMaxLevels> stack_{};
  int depth_ = 0;
  std::uint32_t entries_ = 0;
  std::array<std::uint8_t, node_page::kMaxKeyLength> previous_{};
  int previousPage_ = 0;
  int previousPosition_ = 0;
};

void CheckFreePages(IndexCheck& check) {
  int previous = 0;
  for (int page = index_state::FirstFreePage(check.slot.state); page != 0;) {
    const std::string where =
        "freed page " + std::to_string(page) +
        (previous == 0 ? " (the first)"
                       : " (linked from freed page " + std::to_string(previous) + ")");
    if (page >= check.nextFreePage) {
      return check.StructureFault(where + " is not below the next free page " +
                                  std::to_string(check.nextFreePage));
    }
    if (page >= check.image.pagesInFile) {
      return check.StructureFault(where + " lies beyond the end of the file");
    }
    if (check.seen[static_cast<std::size_t>(page)]) {
      return check.StructureFault(where + " is also in the tree or met before on the chain");
    }
    const auto bytes = check.image.Page(page);
    if (node_page::EntryCount(bytes) != 0) return check.StructureFault(where + " holds entries");
    check.seen[static_cast<std::size_t>(page)] = true;
    ++check.report.freePages;
    previous = page;
    page = node_page::FreePageLink(bytes);
  }
}

}  // namespace

void CheckTreeAndFreePages(IndexCheck& check) {
  TreeWalk(check).Run();
  if (check.structureFaulty) return;
  CheckFreePages(check);
  if (check.structureFaulty) return;
  // Pages 1 .. nextFreePage - 1 that neither the tree nor the chain holds.
  check.report.unreferencedPages =
      std::max(check.nextFreePage - 1, 0) - check.report.pages - check.report.freePages;
}

}  // namespace korval::detail
