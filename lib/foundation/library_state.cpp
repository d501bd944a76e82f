/*
 * Builds the one process-wide LibraryState and turns table and index handles into their rows.
 * Before InitLibrary the state holds one table row and one index row. TableRow and IndexRow bound
 * each lookup by the rows that really exist, and OpenTableRow and OpenIndexRow add the
 * stored-limit and in-use checks that operations apply to their handles.
 */
#include "foundation/library_state.h"

namespace korval::detail {
namespace {

LibraryState MakeLoadedState() {
  LibraryState state;
  // Row 0 exists before InitLibrary, so handle 0 finds a free row there instead of nullptr.
  state.tables.resize(1);
  state.indexes.resize(1);
  return state;
}

// Kept out of line: the first call builds the state, and every later call of
// State() (several per operation) stays a guard test and a load.
[[gnu::noinline]] LibraryState& LoadedState() {
  static LibraryState state = MakeLoadedState();
  return state;
}

}  // namespace

LibraryState& State() {
  // The address is cached after the first call, so later calls only test the guard and load the
  // pointer.
  static LibraryState* const state = &LoadedState();
  return *state;
}

TableSlot* TableRow(TableHandle handle) {
  LibraryState& state = State();
  // Only TableRow reaches the scratch row; OpenTableRow refuses -1 because it rejects negative
  // handles first.
  if (handle == -1) return &state.scratchTable;
  if (handle < 0 || static_cast<std::size_t>(handle) >= state.tables.size()) return nullptr;
  return &state.tables[static_cast<std::size_t>(handle)];
}

IndexSlot* IndexRow(IndexHandle handle) {
  LibraryState& state = State();
  if (handle < 0 || static_cast<std::size_t>(handle) >= state.indexes.size()) return nullptr;
  return &state.indexes[static_cast<std::size_t>(handle)];
}

StatusCode OpenTableRow(TableHandle handle, TableSlot*& slot) {
  if (handle < 0 || handle > State().maxTableSlot) return Status::HandleOutOfRange;
  TableSlot* row = TableRow(handle);
  // The limit may promise more rows than exist: a refused InitLibrary with highestTableSlot 20
  // stores 20 but keeps one row, so handle 7 passes the limit test and still gets 219 here.
  if (row == nullptr) return Status::HandleOutOfRange;
  if (row->inUse == 0) return Status::SlotNotInUse;
  slot = row;
  return 0;
}

StatusCode OpenIndexRow(IndexHandle handle, IndexSlot*& slot) {
  if (handle < 0 || handle > State().maxIndexSlot) return Status::HandleOutOfRange;
  IndexSlot* row = IndexRow(handle);
  if (row == nullptr) return Status::HandleOutOfRange;
  if (row->inUse == 0) return Status::SlotNotInUse;
  slot = row;
  return 0;
}

std::int16_t OwnOpenMode() {
  return State().dosVersion >= 300 ? kOwnOpenModeShared : kOwnOpenModePlain;
}

std::string WithNul(std::string_view name) {
  std::string text(name);
  text.push_back('\0');
  return text;
}

}  // namespace korval::detail
