// ShutdownLibrary: closes every index before every table, so that their
// headers reach their files, and releases the slot tables.
#include "foundation/library_state.h"

namespace korval {

StatusCode ShutdownLibrary() {
  detail::LibraryState& state = detail::State();
  if (!state.initialised) return Status::NotInitialised;
  // Free slots answer 222 and are passed over that way; failures are ignored.
  for (std::size_t row = 0; row < state.indexes.size(); ++row) {
    CloseIndex(static_cast<IndexHandle>(row));
  }
  for (std::size_t row = 0; row < state.tables.size(); ++row) {
    CloseTable(static_cast<TableHandle>(row));
  }
  state.tables.clear();
  state.indexes.clear();
  state.scratchTable = detail::TableSlot{};
  state.initialised = false;
  return 0;
}

}  // namespace korval
