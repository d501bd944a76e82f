/*
 * Checks the engine's dispatch through MemoryIndex with K = 10: function codes it does not
 * provide, Search and the walks on an index holding only the sentinel, Reset, how a delivered
 * record number merges into the record register, and the first insertion into an empty index. Each
 * test sets state fields directly with index_state helpers, runs one request and compares the
 * state, key buffer and store counters with what they were.
 */
#include <gtest/gtest.h>

#include <string>

#include "index/engine/engine.h"
#include "index/engine/index_state.h"
#include "support/memory_index.h"

namespace korval {
namespace {

namespace index_state = detail::index_state;
using testing::EngineKey;
using testing::MemoryIndex;

// A cursor on entry 2 of page 1 with one path element, whatever the tree holds.
void SetSomeCursor(MemoryIndex& index) {
  index_state::SetCurrentPage(index.state(), 1);
  index_state::SetCurrentPos(index.state(), 2);
  // Depth 4 covers the one path element written at slot 0; the element's page 7 need not exist.
  index_state::SetStackDepth(index.state(), 4);
  index_state::WritePathElement(index.state(), 0, {7, 1, 1});
}

TEST(EngineDispatch, FunctionCodesNotProvidedAnswer211AndChangeNothing) {
  MemoryIndex index(10);
  ASSERT_EQ(index.Insert(EngineKey("ABCDEFGH"), 5), 0);
  SetSomeCursor(index);
  const auto stateBefore = index.state();
  const auto keyBefore = index.keyBuffer();
  const int transfersBefore = index.store().reads + index.store().writes;
  for (const int function : {1, 2, 3, 4, 5, 6, 9, 13, 14, 255, 65535}) {
    SCOPED_TRACE(function);
    EXPECT_EQ(index.Run(static_cast<std::uint16_t>(function), 0x01020304),
              Status::InvalidEngineFunction);
    EXPECT_FALSE(engine::LastRequestAborted());
    // Even a refused code sets the register to the request's record number.
    EXPECT_EQ(engine::EngineRecordNumber(), 0x01020304);
  }
  EXPECT_EQ(index.state(), stateBefore);
  EXPECT_EQ(index.keyBuffer(), keyBefore);
  // No page was read or written for any of the eleven codes.
  EXPECT_EQ(index.store().reads + index.store().writes, transfersBefore);
}

TEST(EngineDispatch, IndexWithOnlyTheSentinelAnswers204AndUnsetsTheCursor) {
  for (const std::uint16_t function : {engine::kSearch, engine::kNext, engine::kPrevious}) {
    SCOPED_TRACE(function);
    MemoryIndex index(10);
    SetSomeCursor(index);
    index.keyBuffer().fill('A');
    // Reads stay 0: the sentinel-only case is answered from the state alone, and the cursor and
    // path stack are cleared.
    EXPECT_EQ(index.Run(function), Status::IndexEmpty);
    EXPECT_EQ(index.CurrentPage(), 0);
    EXPECT_EQ(index.CurrentPos(), 0);
    EXPECT_EQ(index.StackDepth(), 0);
    EXPECT_EQ(index.store().reads, 0);
  }
}

TEST(EngineDispatch, ResetUnsetsTheCursorAndKeepsCursorBefore) {
  MemoryIndex index(10);
  SetSomeCursor(index);
  index_state::SetCursorBefore(index.state(), 1);
  EXPECT_EQ(index.Run(engine::kReset), 0);
  EXPECT_EQ(index.CurrentPage(), 0);
  EXPECT_EQ(index.CurrentPos(), 0);
  EXPECT_EQ(index.StackDepth(), 0);
  // Reset clears page, position and depth but not the cursorBefore flag set just above.
  EXPECT_EQ(index_state::CursorBefore(index.state()), 1);
}

TEST(EngineDispatch, DeliveryReplacesTheLow24BitsOfTheRecordRegister) {
  MemoryIndex index(10);
  ASSERT_EQ(index.Insert(EngineKey("ABCDEFGH"), 0xABCDEF), 0);
  ASSERT_EQ(index.Insert(EngineKey("ZZZZZZZZ"), 1), 0);
  // Only bits 0..23 of an inserted record number are stored.
  index.keyBuffer().fill(' ');
  std::copy_n(EngineKey("ABCDEFGH").begin(), 10, index.keyBuffer().begin());
  EXPECT_EQ(index.Run(engine::kSearch, 0x7F000000), 0);
  // 0x7F000000 keeps its top byte and takes the stored 0xABCDEF in bits 0..23, giving 0x7FABCDEF.
  EXPECT_EQ(engine::EngineRecordNumber(), 0x7FABCDEF);
  // Outcomes that deliver nothing leave the request's value.
  std::copy_n(EngineKey("MMMMMMMM").begin(), 10, index.keyBuffer().begin());
  EXPECT_EQ(index.Run(engine::kSearch, 0x1234), Status::KeyNotFound);
  EXPECT_EQ(engine::EngineRecordNumber(), 0x1234);
  // Search leaves the key buffer alone; Next overwrites its first K bytes only.
  index.keyBuffer()[10] = 'x';
  // The failed search left the cursor before ZZZZZZZZ, the next key after MMMMMMMM, so Next
  // delivers it.
  EXPECT_EQ(index.Run(engine::kNext), 0);
  EXPECT_EQ(index.DeliveredKey(), EngineKey("ZZZZZZZZ"));
  EXPECT_EQ(index.keyBuffer()[10], 'x');
}

TEST(EngineDispatch, InsertIntoAnEmptyIndexStartsAtPageOneWhateverTheRoot) {
  MemoryIndex index(10);
  // A key counter of 1 means the tree is page 1 alone, whatever rootPage says.
  index_state::SetRootPage(index.state(), 7);
  index_state::SetNextFreePage(index.state(), 9);
  ASSERT_EQ(index.Insert(EngineKey("ABCDEFGH"), 5), 0);
  // The root 7 is replaced by 1 and the key lands on page 1 at position 1, after the sentinel.
  EXPECT_EQ(index_state::RootPage(index.state()), 1);
  EXPECT_EQ(index.CurrentPage(), 1);
  EXPECT_EQ(index.CurrentPos(), 1);
}

}  // namespace
}  // namespace korval
