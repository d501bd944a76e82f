/*
 * Gives every library test a fresh library state and its own scratch directory. The state is reset
 * both before and after each test, so slots or files left open by one test cannot reach the next.
 */
#include "support/library_fixture.h"

#include "foundation/extended_error.h"
#include "foundation/library_state.h"

namespace korval::testing {

void ResetLibraryState() {
  detail::LibraryState& state = detail::State();
  for (const detail::TableSlot& slot : state.tables) {
    if (slot.dosHandle >= 5) CloseFile(slot.dosHandle);
  }
  for (const detail::IndexSlot& slot : state.indexes) {
    if (slot.dosHandle >= 5) CloseFile(slot.dosHandle);
  }
  // Resetting the state discards the slot rows, so their files have to be closed first by the
  // loops above.
  state = detail::LibraryState{};
  // The loaded state has exactly row 0 of each kind, as LoadedStateHasRowZeroOnly checks.
  state.tables.resize(1);
  state.indexes.resize(1);
  detail::ClearFileFailure();
}

void LibraryTest::SetUp() {
  ResetLibraryState();
  scratch_ = std::make_unique<ScratchDirectory>();
}

void LibraryTest::TearDown() {
  ResetLibraryState();
  scratch_.reset();
}

}  // namespace korval::testing
