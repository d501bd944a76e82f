// The caller's view of the persistent header fields of an open index, taken
// from the slot's state, which is the authority while the index is open.
#include "foundation/library_state.h"
#include "index/engine/index_state.h"

namespace korval {

StatusCode GetIndexHeader(IndexHandle handle, IndexHeaderInfo& info) {
  detail::IndexSlot* slot = nullptr;
  const StatusCode checked = detail::OpenIndexRow(handle, slot);
  if (checked != 0) return checked;
  namespace fields = detail::index_state;
  const auto& state = slot->state;
  info.rootPage = fields::RootPage(state);
  info.keyCounter = static_cast<std::int32_t>(fields::KeyCounter(state));
  info.nextFreePage = fields::NextFreePage(state);
  info.keyLength = fields::KeyLength(state);
  info.maxEntries = fields::MaxEntries(state);
  return 0;
}

}  // namespace korval
