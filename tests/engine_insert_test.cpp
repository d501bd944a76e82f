/*
 * Checks how insertion places keys and splits full nodes, mostly with K = 10, where a node holds
 * 509 div 15 = 33 entries. Tests build trees through MemoryIndex::Insert, then read pages straight
 * from the in-memory store with node_page helpers and the cursor, path stack and counters with
 * index_state helpers. InsertNumbers gives key n the record number 100 + n, so a number found in a
 * page or in the register names its key. The callback tests make the store fail its n-th read or
 * write and check that the caller's state survives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
using testing::KeyOf;
using testing::MemoryIndex;
using testing::NumberKey;
using testing::Page;

bool ZeroFrom(const Page& page, int offset) {
  return std::all_of(page.begin() + offset, page.end(), [](std::uint8_t b) { return b == 0; });
}

void InsertNumbers(MemoryIndex& index, int first, int last) {
  for (int n = first; n <= last; ++n) {
    ASSERT_EQ(index.Insert(NumberKey(n), static_cast<std::uint32_t>(100 + n)), 0) << n;
  }
}

TEST(EngineInsert, FirstKeyGoesAfterTheSentinelOnPageOne) {
  MemoryIndex index(10);
  ASSERT_EQ(index.Insert(NumberKey(5), 0x123456), 0);
  const Page& page1 = index.store().pages[1];
  EXPECT_EQ(node_page::EntryCount(page1), 2);
  // Entry 0 is the sentinel, an all-zero key; the key counter 2 counts it too.
  EXPECT_EQ(KeyOf(page1, 0, 10), std::string(10, '\0'));
  EXPECT_EQ(KeyOf(page1, 1, 10), NumberKey(5));
  EXPECT_EQ(node_page::EntryRecordNumber(page1, 1, 10), 0x123456u);
  EXPECT_EQ(index_state::KeyCounter(index.state()), 2u);
  EXPECT_EQ(index.CurrentPage(), 1);
  EXPECT_EQ(index.CurrentPos(), 1);
  EXPECT_EQ(index_state::CursorBefore(index.state()), 0);
  EXPECT_EQ(index.store().writtenPages, std::vector<std::uint16_t>{1});
  // Bytes after the last entry stay zero.
  EXPECT_TRUE(ZeroFrom(page1, node_page::EntryOffset(2, 10)));
}

TEST(EngineInsert, KeyAlreadyStoredAnswers201AndLeavesCursorOnIt) {
  MemoryIndex index(10);
  InsertNumbers(index, 1, 5);
  const auto pagesBefore = index.store().pages;
  const int writesBefore = index.store().writes;
  index.Run(engine::kReset);

  EXPECT_EQ(index.Insert(NumberKey(3), 999), Status::DuplicateKey);
  EXPECT_FALSE(engine::LastRequestAborted());
  // 6 is the sentinel plus keys 1..5, unchanged by the refused insertion.
  EXPECT_EQ(index_state::KeyCounter(index.state()), 6u);
  EXPECT_EQ(index.store().writes, writesBefore);
  EXPECT_EQ(index.store().pages, pagesBefore);
  // Key 3 sits at position 3, behind the sentinel and keys 1 and 2.
  EXPECT_EQ(index.CurrentPos(), 3);
  EXPECT_EQ(index_state::CursorBefore(index.state()), 0);
  // The search inside the insertion delivered the stored entry's record number.
  EXPECT_EQ(engine::EngineRecordNumber(), 103);
}

TEST(EngineInsert, ThirtyThirdKeySplitsPageOneUnderANewRoot) {
  MemoryIndex index(10);
  InsertNumbers(index, 1, 32);
  index.store().writtenPages.clear();
  // Page 1 holds the sentinel and 32 keys, 33 entries; key 33 makes 34, one too many, so 34 div 2
  // = 17 entries stay and the 18th, key 17, moves up.
  ASSERT_EQ(index.Insert(NumberKey(33), 133), 0);

  // Left half, right half, new root: in that order, on pages 1, 2, 3.
  EXPECT_EQ(index.store().writtenPages, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(index_state::RootPage(index.state()), 3);
  EXPECT_EQ(index_state::NextFreePage(index.state()), 4);
  EXPECT_EQ(index_state::KeyCounter(index.state()), 34u);

  const auto& pages = index.store().pages;
  EXPECT_EQ(node_page::EntryCount(pages[1]), 17);  // the sentinel and keys 1..16
  EXPECT_EQ(KeyOf(pages[1], 16, 10), NumberKey(16));
  EXPECT_EQ(node_page::EntryCount(pages[2]), 16);  // keys 18..33
  EXPECT_EQ(KeyOf(pages[2], 0, 10), NumberKey(18));
  EXPECT_EQ(KeyOf(pages[2], 15, 10), NumberKey(33));
  EXPECT_EQ(node_page::EntryCount(pages[3]), 1);
  EXPECT_EQ(KeyOf(pages[3], 0, 10), NumberKey(17));
  // The median carries its record number 117 = 100 + 17 into the root.
  EXPECT_EQ(node_page::EntryRecordNumber(pages[3], 0, 10), 117u);
  EXPECT_EQ(node_page::ChildLeftOf(pages[3], 0, 10), 1);
  EXPECT_EQ(node_page::ChildRightOf(pages[3], 0, 10), 2);
  EXPECT_TRUE(ZeroFrom(pages[1], node_page::EntryOffset(17, 10)));

  // The cursor is on the new key, found again from the new root.
  EXPECT_EQ(index.CurrentPage(), 2);
  // Key 33 is the 16th and last entry of page 2, position 15; the path element records root entry
  // 1, right of the root's only entry.
  EXPECT_EQ(index.CurrentPos(), 15);
  EXPECT_EQ(index_state::CursorBefore(index.state()), 0);
  ASSERT_EQ(index.StackDepth(), 4);
  const auto parent = index_state::ReadPathElement(index.state(), 0);
  EXPECT_EQ(parent.page, 3);
  EXPECT_EQ(parent.entryIndex, 1);
  EXPECT_EQ(engine::EngineRecordNumber(), 133);
}

TEST(EngineInsert, SplitKeepsEntriesBelowTheMedianOnTheOldPage) {
  // The node overflowing with maxEntries + 1 entries keeps (maxEntries + 1) div 2.
  struct Case {
    int keyLength;
    int leftEntries;  // the sentinel and keys 1 .. leftEntries - 1
    int rightEntries;
  };
  for (const Case& test : {Case{3, 32, 31}, Case{30, 7, 7}, Case{64, 4, 3}}) {
    SCOPED_TRACE(test.keyLength);
    MemoryIndex index(test.keyLength);
    // MaxEntries user keys plus the sentinel overflow page 1 by one, giving exactly one split: K =
    // 3 gives 509 div 8 = 63, so 64 entries split 32 and 31 around the median; K = 30 gives 14, so
    // 15 entries split 7 and 7; K = 64 gives 7, so 8 entries split 4 and 3.
    const int userKeys = node_page::MaxEntries(test.keyLength);
    const auto key = [&](int n) {
      std::string k(static_cast<std::size_t>(test.keyLength), 'A');
      // Byte 0 holds n, so keys ascend in insertion order and key(n) sits at entry n.
      k[0] = static_cast<char>(n);
      return k;
    };
    for (int n = 1; n <= userKeys; ++n)
      ASSERT_EQ(index.Insert(key(n), static_cast<std::uint32_t>(n)), 0);
    ASSERT_EQ(index_state::RootPage(index.state()), 3);
    const auto& pages = index.store().pages;
    EXPECT_EQ(node_page::EntryCount(pages[1]), test.leftEntries);
    EXPECT_EQ(node_page::EntryCount(pages[2]), test.rightEntries);
    // The left page holds entries 0 .. leftEntries - 1, so the median moved to the root is
    // key(leftEntries).
    EXPECT_EQ(KeyOf(pages[3], 0, test.keyLength), key(test.leftEntries));
    EXPECT_EQ(KeyOf(pages[2], 0, test.keyLength), key(test.leftEntries + 1));
  }
}

TEST(EngineInsert, SplitOfALeafPassesItsMedianToTheParentInOrder) {
  // Keys go in descending order, so every split happens at the left edge and the
  // medians enter the root in front of the entries already there.
  MemoryIndex index(10);
  for (int n = 200; n >= 1; --n)
    ASSERT_EQ(index.Insert(NumberKey(n), static_cast<std::uint32_t>(n)), 0);
  // 201 is the 200 keys plus the sentinel.
  EXPECT_EQ(index_state::KeyCounter(index.state()), 201u);
  index.Run(engine::kReset);
  ASSERT_EQ(index.Next(), 0);  // the sentinel
  for (int n = 1; n <= 200; ++n) {
    ASSERT_EQ(index.Next(), 0) << n;
    ASSERT_EQ(index.DeliveredKey(), NumberKey(n));
    ASSERT_EQ(engine::EngineRecordNumber(), n);
  }
  EXPECT_EQ(index.Next(), Status::EndOfIndex);
}

// A failing read or write at any point of an insertion that splits aborts the
// request with the callback's status and leaves the caller's state as it was.
TEST(EngineInsert, FailingCallbackDuringASplitLeavesTheStateUntouched) {
  // Keys 2, 4, .. 2 * keysBefore go in ascending order, then one odd key after them.
  struct Case {
    const char* name;
    int keysBefore;
    std::size_t pagesWritten;  // by the insertion when nothing fails
  };
  // pagesWritten counts the pages the undisturbed insertion writes: the two halves and a new root
  // for a splitting root leaf, the two halves and the parent for a deeper leaf, and five when the
  // parent splits too and a new root is added.
  for (const Case& test : {Case{"root leaf", 32, 3}, Case{"leaf and parent", 50, 3},
                           Case{"leaf, parent and root", 626, 5}}) {
    for (const bool failWrite : {false, true}) {
      // The sweep fails the n-th transfer of the chosen kind, n = 1, 2, .., until the insertion
      // succeeds, which shows n has passed every read or write it makes; n below 100 bounds the
      // loop.
      for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << test.name << (failWrite ? " write " : " read ") << n);
        MemoryIndex index(10);
        for (int k = 1; k <= test.keysBefore; ++k) {
          ASSERT_EQ(index.Insert(NumberKey(k * 2), 1), 0);
        }
        index.ForgetBufferedPage();
        index.store().writtenPages.clear();
        const auto stateBefore = index.state();
        if (failWrite) {
          index.store().FailWrite(n, Status::WriteFault);
        } else {
          index.store().FailRead(n, Status::ReadFault);
        }
        const StatusCode status = index.Insert(NumberKey(test.keysBefore * 2 + 1), 7);
        if (status == 0) {
          EXPECT_FALSE(engine::LastRequestAborted());
          EXPECT_EQ(index.store().writtenPages.size(), test.pagesWritten);
          EXPECT_GT(n, 1) << "the sweep never failed a call";
          break;
        }
        EXPECT_EQ(status, failWrite ? Status::WriteFault : Status::ReadFault);
        EXPECT_TRUE(engine::LastRequestAborted());
        // An aborted insertion leaves the state byte for byte as before, whichever transfer
        // failed.
        EXPECT_EQ(index.state(), stateBefore);
        ASSERT_LT(n, 100);
      }
    }
  }
}

TEST(EngineInsert, NewRootOnPageZeroAfterAWrapAborts208) {
  MemoryIndex index(10);
  // Keys 1..32 all fit in page 1, so nextFreePage is still 65535 when key 33 splits it.
  index_state::SetNextFreePage(index.state(), 65535);
  InsertNumbers(index, 1, 32);
  index.store().AllowPage65535();
  const auto stateBefore = index.state();
  // The right half takes page 65535; the new root would be page 0.
  EXPECT_EQ(index.Insert(NumberKey(33), 1), Status::InvalidPageNumber);
  EXPECT_TRUE(engine::LastRequestAborted());
  EXPECT_EQ(index.state(), stateBefore);
  // The right half was written to page 65535 before the abort, yet the state shows no trace of it.
  EXPECT_EQ(index.store().writtenPages.back(), 65535);
}

TEST(EngineInsert, RightHalfOnPage65535IsRefusedByThePageWriter) {
  MemoryIndex index(10);
  index_state::SetNextFreePage(index.state(), 65535);
  InsertNumbers(index, 1, 32);
  const auto stateBefore = index.state();
  // Without AllowPage65535 the store refuses page 65535, so the split fails at the right half's
  // write.
  EXPECT_EQ(index.Insert(NumberKey(33), 1), Status::InvalidPageNumber);
  EXPECT_TRUE(engine::LastRequestAborted());
  EXPECT_EQ(index.state(), stateBefore);
}

}  // namespace
}  // namespace korval
