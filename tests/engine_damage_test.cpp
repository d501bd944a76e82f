// Damaged index pages and states: the engine answers 249 (or 210 for a cycle)
// and never reads or writes outside its buffers; the sanitizer build checks the
// latter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "index/engine/engine.h"
#include "index/engine/index_state.h"
#include "index/engine/node_page.h"
#include "support/memory_index.h"

namespace korval {
namespace {

namespace index_state = detail::index_state;
namespace node_page = detail::node_page;
using testing::EngineKey;
using testing::MemoryIndex;
using testing::NumberKey;

// K = 10, keys 10, 20, .. 330: leaves 1 (sentinel, 10..160) and 2 (180..330)
// under root 3 (170); nextFreePage 4.
void BuildTwoLevelTree(MemoryIndex& index) {
  // ASSERT_EQ here only returns from this helper, so the test calls it under
  // ASSERT_NO_FATAL_FAILURE to stop on a failed insertion.
  for (int n = 10; n <= 330; n += 10) {
    ASSERT_EQ(index.Insert(NumberKey(n), static_cast<std::uint32_t>(n)), 0);
  }
  // Reset unsets the cursor the last insertion left, so each case starts with no cursor unless it
  // places one with SetCursor.
  index.Run(engine::kReset);
  index.ForgetBufferedPage();
}

// Writes the cursor fields straight into the state, bypassing the engine, so a case can put the
// cursor anywhere, even past its node's last entry.
void SetCursor(MemoryIndex& index, std::uint16_t page, std::uint8_t pos, std::uint8_t before) {
  index_state::SetCurrentPage(index.state(), page);
  index_state::SetCurrentPos(index.state(), pos);
  index_state::SetCursorBefore(index.state(), before);
}

// With one entry in the root, child word 0 is its left child (page 1) and word 1 its right child
// (page 2); K stays 10 to match the tree.
void SetChild(MemoryIndex& index, std::uint16_t page, int childWordBeforeEntry,
              std::uint16_t child) {
  node_page::SetChildLeftOf(index.store().pages[page], childWordBeforeEntry, 10, child);
}

TEST(EngineDamage, DamagedPagesAndStatesAreAnsweredWithoutHarm) {
  struct Case {
    const char* name;
    std::function<void(MemoryIndex&)> damage;
    std::uint16_t function;
    StatusCode expected;
  };
  // K = 10 gives maxEntries 509 div 15 = 33, so the root count 34 and the maxEntries value 34
  // below are each one too many.
  const Case cases[] = {
      {"root count above maxEntries", [](MemoryIndex& x) { x.store().pages[3][0] = 34; },
       engine::kSearch, Status::IndexDamaged},
      {"leaf count 255", [](MemoryIndex& x) { x.store().pages[1][0] = 255; }, engine::kInsert,
       Status::IndexDamaged},
      {"empty root scanned", [](MemoryIndex& x) { x.store().pages[3][0] = 0; }, engine::kSearch,
       Status::IndexDamaged},
      {"empty node on a backward walk",
       [](MemoryIndex& x) {
         // Leaf 2 is emptied and the cursor set at root position 1, so the backward step must
         // descend into that empty right child.
         x.store().pages[2][0] = 0;
         SetCursor(x, 3, 1, 1);
       },
       engine::kPrevious, Status::IndexDamaged},
      {"child at nextFreePage", [](MemoryIndex& x) { SetChild(x, 3, 0, 4); }, engine::kSearch,
       Status::IndexDamaged},
      {"child beyond nextFreePage on the way down",
       [](MemoryIndex& x) { SetChild(x, 3, 0, 60000); }, engine::kNext, Status::IndexDamaged},
      {"child beyond nextFreePage on the way back",
       [](MemoryIndex& x) {
         // Page 9 lies past nextFreePage 4; the cursor at root position 1 makes Previous descend
         // through the rewired right child word.
         SetChild(x, 3, 1, 9);
         SetCursor(x, 3, 1, 1);
       },
       engine::kPrevious, Status::IndexDamaged},
      {"root page 0", [](MemoryIndex& x) { index_state::SetRootPage(x.state(), 0); },
       engine::kSearch, Status::IndexDamaged},
      {"root page at nextFreePage", [](MemoryIndex& x) { index_state::SetRootPage(x.state(), 4); },
       engine::kNext, Status::IndexDamaged},
      {"key length 2", [](MemoryIndex& x) { index_state::SetKeyLength(x.state(), 2); },
       engine::kSearch, Status::IndexDamaged},
      {"key length 65",
       [](MemoryIndex& x) {
         // 509 div (65 + 5) = 7, so maxEntries agrees with the key length and only the length
         // itself is out of range.
         index_state::SetKeyLength(x.state(), 65);
         index_state::SetMaxEntries(x.state(), 7);
       },
       engine::kSearch, Status::IndexDamaged},
      {"maxEntries not 509 div (K + 5)",
       [](MemoryIndex& x) { index_state::SetMaxEntries(x.state(), 34); }, engine::kInsert,
       Status::IndexDamaged},
      {"stack depth not a multiple of 4",
       [](MemoryIndex& x) {
         // The same cursor, position 17 on leaf 1 with its 17 entries, recurs in the next three
         // cases, each adding one damaged stack field.
         SetCursor(x, 1, 17, 1);
         index_state::SetStackDepth(x.state(), 6);
       },
       engine::kNext, Status::IndexDamaged},
      {"stack depth above 40",
       [](MemoryIndex& x) {
         SetCursor(x, 1, 17, 1);
         index_state::SetStackDepth(x.state(), 44);
       },
       engine::kNext, Status::IndexDamaged},
      {"cursor beyond its node, forwards", [](MemoryIndex& x) { SetCursor(x, 1, 30, 1); },
       engine::kNext, Status::IndexDamaged},
      {"cursor beyond its node, backwards", [](MemoryIndex& x) { SetCursor(x, 2, 17, 0); },
       engine::kPrevious, Status::IndexDamaged},
      {"path element beyond its node, forwards",
       [](MemoryIndex& x) {
         // Depth 4 holds one path element; it names root page 3 with entry index 5 although the
         // root holds one entry.
         SetCursor(x, 1, 17, 1);
         index_state::SetStackDepth(x.state(), 4);
         index_state::WritePathElement(x.state(), 0, {3, 5, 1});
       },
       engine::kNext, Status::IndexDamaged},
      {"path element beyond its node, backwards",
       [](MemoryIndex& x) {
         SetCursor(x, 2, 0, 0);
         index_state::SetStackDepth(x.state(), 4);
         index_state::WritePathElement(x.state(), 0, {3, 9, 1});
       },
       engine::kPrevious, Status::IndexDamaged},
      {"child cycle, searching", [](MemoryIndex& x) { SetChild(x, 3, 1, 3); }, engine::kSearch,
       Status::PathStackFull},
      {"child cycle, inserting", [](MemoryIndex& x) { SetChild(x, 3, 1, 3); }, engine::kInsert,
       Status::PathStackFull},
      {"child cycle, forwards", [](MemoryIndex& x) { SetChild(x, 3, 0, 3); }, engine::kNext,
       Status::PathStackFull},
      {"child cycle through a leaf, backwards",
       [](MemoryIndex& x) {
         // Word 16 follows leaf 2's sixteenth and last entry; pointing it back at root 3 means the
         // backward step from root position 1, which descends through leaf 2, keeps reaching the
         // root again until the path stack is full.
         SetChild(x, 2, 16, 3);
         SetCursor(x, 3, 1, 1);
       },
       engine::kPrevious, Status::PathStackFull},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MemoryIndex index(10);
    ASSERT_NO_FATAL_FAILURE(BuildTwoLevelTree(index));
    test.damage(index);
    // Snapshots taken after the damage: no case may change a page, and an IndexDamaged answer must
    // also leave the state as it was.
    const auto stateBefore = index.state();
    const auto pagesBefore = index.store().pages;
    // Search and insert key 55 (or, for the cycles, 999, right of the root's entry).
    const std::string key = test.expected == Status::PathStackFull ? NumberKey(999) : NumberKey(55);
    // Blanks fill the whole key buffer first, since it is longer than K, so the bytes past the
    // K-byte key are the same in every case.
    index.keyBuffer().fill(' ');
    std::copy(key.begin(), key.end(), index.keyBuffer().begin());
    EXPECT_EQ(index.Run(test.function, 1), test.expected);
    EXPECT_EQ(index.store().pages, pagesBefore);
    if (test.expected == Status::IndexDamaged) {
      EXPECT_TRUE(engine::LastRequestAborted());
      EXPECT_EQ(index.state(), stateBefore);
    } else {
      // A full path stack ends the request normally, with the state reached.
      EXPECT_FALSE(engine::LastRequestAborted());
      // Depth 40 is ten path elements of four bytes each, the most the stack takes.
      EXPECT_EQ(index.StackDepth(), 40);
    }
  }
}

// Random bytes written over pages, the page buffer and the run-time state of a
// valid tree. Whatever the engine meets, it answers one of its statuses after a
// bounded number of page transfers, and stays inside its buffers.
TEST(EngineDamage, RandomlyCorruptedTreesAreHandledWithinBounds) {
  const std::set<StatusCode> answers{0,   200, 201, 202, 203,
                                     204, 208, 210, 249, Status::ShortTransfer};
  // Walks twice as often as the rest.
  const std::array kFunctions{engine::kReset, engine::kInsert,   engine::kSearch,  engine::kNext,
                              engine::kNext,  engine::kPrevious, engine::kPrevious};
  for (const std::uint32_t seed : {21u, 22u, 23u, 24u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    // The key length depends on seed % 4, so seeds 21, 22, 23 and 24 give K = 10, 30, 64 and 3.
    const int keyLength = std::array{3, 10, 30, 64}[seed % 4];
    MemoryIndex base(keyLength);
    // 400 keys of random bytes 1..254; the answers are not checked, as a repeated key would answer
    // DuplicateKey.
    for (int n = 0; n < 400; ++n) {
      std::string key(static_cast<std::size_t>(keyLength), 'k');
      for (char& byte : key) byte = static_cast<char>(pick(1, 254));
      base.Insert(key, static_cast<std::uint32_t>(n));
    }
    // Pages 1 .. pageCount - 1 hold the tree, so the picks below never damage page 0 or a page
    // past the tree.
    const int pageCount = index_state::NextFreePage(base.state());
    // Each round copies the pages, state and page buffer of the base anew, so damage never adds up
    // across rounds.
    for (int round = 0; round < 1500; ++round) {
      SCOPED_TRACE(round);
      MemoryIndex index(keyLength);
      index.store().pages = base.store().pages;
      index.state() = base.state();
      index.pageBuffer() = base.pageBuffer();
      for (int hits = pick(1, 6); hits > 0; --hits) {
        const auto byte = static_cast<std::uint8_t>(pick(0, 255));
        switch (pick(0, 4)) {
          case 0:
          case 1: {
            auto& page = index.store().pages[static_cast<std::size_t>(pick(1, pageCount - 1))];
            // A third of the hits go to byte 0, the page's entry count as the damage cases above
            // use it.
            page[static_cast<std::size_t>(pick(0, 2) == 0 ? 0 : pick(0, 511))] = byte;
            break;
          }
          case 2: {  // a child word rewired to another page in use: misroutes and cycles
            auto& page = index.store().pages[static_cast<std::size_t>(pick(1, pageCount - 1))];
            // The entry index is capped by MaxEntries as well as by the count byte, which may
            // itself be damaged, so the rewritten word stays inside the page.
            const int entry = pick(0, std::min<int>(page[0], node_page::MaxEntries(keyLength)));
            node_page::SetChildLeftOf(page, entry, keyLength,
                                      static_cast<std::uint16_t>(pick(1, pageCount - 1)));
            break;
          }
          case 3:
            index.pageBuffer()[static_cast<std::size_t>(pick(0, 511))] = byte;
            break;
          default:  // the run-time part of the state, or now and then the header fields
            // Nine times in ten a run-time byte 12..58 changes, otherwise a header byte 1..11;
            // byte 0 is never touched.
            index.state()[static_cast<std::size_t>(pick(0, 9) == 0 ? pick(1, 11) : pick(12, 58))] =
                byte;
        }
      }
      for (int request = 0; request < 4; ++request) {
        // kFunctions lists Next and Previous twice, so a pick of 0..6 chooses a walk four times in
        // seven.
        const std::uint16_t function = kFunctions[static_cast<std::size_t>(pick(0, 6))];
        for (auto& byte : index.keyBuffer()) byte = static_cast<std::uint8_t>(pick(0, 255));
        const int transfersBefore = index.store().reads + index.store().writes;
        const StatusCode status = index.Run(function, 5);
        ASSERT_TRUE(answers.count(status)) << status;
        // At most 80 reads and writes per request: a damaged tree, cycles included, must not make
        // the engine transfer pages without end.
        ASSERT_LE(index.store().reads + index.store().writes - transfersBefore, 80);
        // Only an aborted request drops the buffered page before the next one; normal answers keep
        // it.
        if (engine::LastRequestAborted()) index.ForgetBufferedPage();
      }
    }
  }
}

}  // namespace
}  // namespace korval
