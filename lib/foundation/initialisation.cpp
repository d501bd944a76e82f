// InitLibrary, the slot scans and the version text.
#include <algorithm>

#include "foundation/host.h"
#include "foundation/library_state.h"

namespace korval {
namespace {

std::size_t RowCount(std::int16_t highestSlot) {
  return highestSlot < 0 ? 0 : static_cast<std::size_t>(highestSlot) + 1;
}

void AllocateSlotTables(detail::LibraryState& state) {
  // No data file holds more than 256 descriptors (more are refused with 243),
  // so a larger fieldsPerTable never needs more room than that.
  const std::size_t fieldBytes = static_cast<std::size_t>(std::clamp<int>(
                                     state.maxFieldsPerTable, 0, detail::kMaxFieldsInFile)) *
                                 detail::kFieldDescriptorSize;
  state.scratchTable = detail::TableSlot{};
  state.scratchTable.fields.assign(fieldBytes, 0);
  state.tables.assign(RowCount(state.maxTableSlot), detail::TableSlot{});
  for (detail::TableSlot& slot : state.tables) slot.fields.assign(fieldBytes, 0);
  state.scratchKeyExpression.fill(0);
  state.indexes.assign(RowCount(state.maxIndexSlot), detail::IndexSlot{});
}

// Scans the rows that exist, which after a refused InitLibrary or a shutdown
// may be fewer than the stored limit says (none after a shutdown: -1).
template <typename Row>
std::int16_t LowestFreeRow(const std::vector<Row>& rows, std::int16_t highestSlot) {
  const std::size_t limit = std::min(rows.size(), RowCount(highestSlot));
  for (std::size_t row = 0; row < limit; ++row) {
    if (rows[row].inUse == 0) return static_cast<std::int16_t>(row);
  }
  return -1;
}

}  // namespace

StatusCode InitLibrary(std::int16_t highestIndexSlot, std::int16_t highestTableSlot,
                       std::int16_t fieldsPerTable) {
  detail::LibraryState& state = detail::State();
  if (state.initialised) return Status::AlreadyInitialised;
  state.dosVersion = GetDosVersion();
  state.maxIndexSlot = highestIndexSlot;
  state.maxTableSlot = highestTableSlot;
  state.maxFieldsPerTable = fieldsPerTable;

  // A highest slot below -1 asks for no rows, like -1; counted as it stands
  // it would let the other limit past the test.
  const int slotSum = std::max(int{highestIndexSlot}, -1) + std::max(int{highestTableSlot}, -1);
  if (slotSum > detail::kStandardHandleSlots) {
    if (state.dosVersion < 300 || slotSum > detail::kMaxSlotSum) return Status::TooManyFiles;
    // No per-process DOS handle table here: make sure the process may hold as
    // many files as the 255-entry table would have allowed.
    if (!detail::CurrentHost().EnsureOpenFileLimit(255)) return Status::TooManyFiles;
  }

  AllocateSlotTables(state);
  state.nulChar = std::string(1, '\0');
  state.quoteChar = "'";
  state.colonChar = ":";
  state.lowSuffix = std::string(2, '\0');
  state.highSuffix = std::string(2, '\xff');
  state.initialised = true;
  return 0;
}

TableHandle AllocTableSlot() {
  const detail::LibraryState& state = detail::State();
  return LowestFreeRow(state.tables, state.maxTableSlot);
}

IndexHandle AllocIndexSlot() {
  const detail::LibraryState& state = detail::State();
  return LowestFreeRow(state.indexes, state.maxIndexSlot);
}

StatusCode GetLibraryVersion(std::string& text) {
  text = detail::kLibraryVersion;
  return 0;
}

}  // namespace korval
