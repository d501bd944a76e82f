/*
 * Checks how the engine's cursor walks a fixed tree of three pages: Search, Next and Previous
 * place and step the cursor, and each step is checked for the key, record number and cursor flag
 * it delivers. The fixture rebuilds the tree for every test and unsets the cursor, so each test
 * starts from the same place. ExpectDelivers is the shared step-and-check helper. Some tests count
 * page reads to show that steps staying inside a leaf, or stopping at the sentinel, read no page.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "index/engine/engine.h"
#include "index/engine/index_state.h"
#include "support/memory_index.h"

namespace korval {
namespace {

namespace index_state = detail::index_state;
using testing::EngineKey;
using testing::MemoryIndex;
using testing::NumberKey;

// Ten bytes to match the fixture's key length; ExpectDelivers compares the sentinel's delivered
// key against it when n is 0.
const std::string kSentinel(10, '\0');

// K = 10 and the keys 10, 20, .. 330 (record number = key): page 1 holds the
// sentinel and 10..160, page 2 holds 180..330, and the root, page 3, holds 170.
class EngineWalk : public ::testing::Test {
 protected:
  // Thirty-three keys are more than one page holds, so one split gives the two leaves and root 3;
  // the assertion pins that layout, since the tests name its pages and positions.
  void SetUp() override {
    for (int n = 10; n <= 330; n += 10) {
      ASSERT_EQ(index_.Insert(NumberKey(n), static_cast<std::uint32_t>(n)), 0);
    }
    ASSERT_EQ(index_state::RootPage(index_.state()), 3);
    // Leaves the cursor unset, so a test's first Next delivers the sentinel.
    index_.Run(engine::kReset);
  }

  // Steps with function and expects the entry with key n (0: the sentinel).
  void ExpectDelivers(std::uint16_t function, int n) {
    // The ASSERT returns only from this helper; the calling test carries on after a failed step.
    ASSERT_EQ(index_.Run(function), 0);
    EXPECT_EQ(index_.DeliveredKey(), n == 0 ? kSentinel : NumberKey(n));
    // SetUp stored each key's number as its record number, so record and key agree, and the
    // sentinel's is 0.
    EXPECT_EQ(engine::EngineRecordNumber(), n);
    // After a delivery the cursor rests on the entry; a failed search instead leaves this flag at
    // 1.
    EXPECT_EQ(index_state::CursorBefore(index_.state()), 0);
  }

  MemoryIndex index_{10};
};

TEST_F(EngineWalk, NextFromAnUnsetCursorDeliversTheSentinelFirst) {
  ExpectDelivers(engine::kNext, 0);
  ExpectDelivers(engine::kNext, 10);
}

TEST_F(EngineWalk, PreviousNeedsASetCursorAndStopsAtTheSentinel) {
  EXPECT_EQ(index_.Previous(), Status::BeginningOfIndex);
  EXPECT_EQ(index_.CurrentPage(), 0);

  ASSERT_EQ(index_.Search(NumberKey(10)), 0);
  ExpectDelivers(engine::kPrevious, 0);
  // The sentinel ends the walk in its own leaf: no ancestor is read.
  const int readsBefore = index_.store().reads;
  EXPECT_EQ(index_.Previous(), Status::BeginningOfIndex);
  EXPECT_EQ(index_.store().reads, readsBefore);
  EXPECT_EQ(index_.CurrentPage(), 0);
  EXPECT_EQ(index_.StackDepth(), 0);
  // From the unset cursor Next starts again at the sentinel.
  ExpectDelivers(engine::kNext, 0);
}

TEST_F(EngineWalk, SearchForTheAllZeroKeyFindsTheSentinel) {
  EXPECT_EQ(index_.Search(kSentinel), 0);
  EXPECT_EQ(engine::EngineRecordNumber(), 0);
  EXPECT_EQ(index_.Previous(), Status::BeginningOfIndex);
  EXPECT_EQ(index_.CurrentPage(), 0);
}

TEST_F(EngineWalk, NextPastTheEndKeepsAnswering202ThenPreviousDeliversTheLast) {
  ASSERT_EQ(index_.Search(NumberKey(330)), 0);
  EXPECT_EQ(index_.Next(), Status::EndOfIndex);
  EXPECT_EQ(index_.Next(), Status::EndOfIndex);
  // Past the end: at the end of the root, with an empty path.
  EXPECT_EQ(index_.CurrentPage(), 3);
  EXPECT_EQ(index_.CurrentPos(), 1);
  EXPECT_EQ(index_.StackDepth(), 0);
  // Previous from past the end goes down into page 2, the child right of the root's only entry,
  // and takes its last entry.
  ExpectDelivers(engine::kPrevious, 330);
  ExpectDelivers(engine::kPrevious, 320);
}

// The probes cover both ends and each side of the root separator: 165 lies between page 1's last
// entry and the root, and 175 between the root and page 2's first entry.
TEST_F(EngineWalk, FailedSearchLeavesTheCursorBetweenItsNeighbours) {
  struct Case {
    int probe;
    int next;      // -1: Next answers 202
    int previous;  // 0: the sentinel
  };
  for (const Case& test : {Case{999, -1, 330}, Case{5, 10, 0}, Case{15, 20, 10},
                           Case{165, 170, 160}, Case{175, 180, 170}, Case{335, -1, 330}}) {
    SCOPED_TRACE(test.probe);
    ASSERT_EQ(index_.Search(NumberKey(test.probe)), Status::KeyNotFound);
    EXPECT_EQ(index_state::CursorBefore(index_.state()), 1);
    if (test.next < 0) {
      EXPECT_EQ(index_.Next(), Status::EndOfIndex);
    } else {
      ExpectDelivers(engine::kNext, test.next);
    }
    // Searches again because the Next above moved the cursor off the gap.
    ASSERT_EQ(index_.Search(NumberKey(test.probe)), Status::KeyNotFound);
    ExpectDelivers(engine::kPrevious, test.previous);
  }
}

// 170 is the root's only entry, so the search ends in the root with nothing on the path; from
// there Next goes down into page 2, and Previous from 180 climbs back to the root.
TEST_F(EngineWalk, SearchEndingInTheRootStepsToNeighboursInTheLeaves) {
  ASSERT_EQ(index_.Search(NumberKey(170)), 0);
  EXPECT_EQ(index_.CurrentPage(), 3);
  EXPECT_EQ(index_.StackDepth(), 0);
  EXPECT_EQ(engine::EngineRecordNumber(), 170);
  ExpectDelivers(engine::kNext, 180);
  EXPECT_EQ(index_.CurrentPage(), 2);
  ExpectDelivers(engine::kPrevious, 170);
  ExpectDelivers(engine::kPrevious, 160);
  EXPECT_EQ(index_.CurrentPage(), 1);
  ExpectDelivers(engine::kNext, 170);
}

// 20, 30 and 40 all lie on page 1.
TEST_F(EngineWalk, RepeatedStepsWithinALeafReadNoPage) {
  ASSERT_EQ(index_.Search(NumberKey(20)), 0);
  const int readsBefore = index_.store().reads;
  ExpectDelivers(engine::kNext, 30);
  ExpectDelivers(engine::kNext, 40);
  ExpectDelivers(engine::kPrevious, 30);
  EXPECT_EQ(index_.store().reads, readsBefore);
}

}  // namespace
}  // namespace korval
