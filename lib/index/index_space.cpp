// ReserveIndexSpace: lengthens an index file ahead of a known number of
// insertions, assuming node pages two-thirds full.
#include "foundation/byte_codec.h"
#include "foundation/library_state.h"
#include "index/index_header.h"

namespace korval {

StatusCode ReserveIndexSpace(IndexHandle handle, std::int32_t keyCount) {
  if (keyCount < 1) return Status::RecordOutOfRange;
  std::int16_t userKeyLength = 0;
  std::int32_t keys = 0;
  FileHandle file = 0;
  const StatusCode checked = CheckIndexHandle(handle, userKeyLength, keys, file);
  if (checked != 0) return checked;
  const detail::IndexSlot& slot = *detail::IndexRow(handle);
  const std::int64_t maxEntries = detail::index_state::MaxEntries(slot.state);
  const std::int64_t nextFreePage = detail::index_state::NextFreePage(slot.state);
  const std::int64_t perPage = (2 * maxEntries) / 3;
  if (perPage < 1)
    return Status::IndexDamaged;  // an open index always has at least 7 entries per page
  // Pages 0 and 1 are the header and the first root, so node pages are taken
  // from 2 up: a lower next free page is damage, and the byte written from
  // it would land on the header or the root.
  if (nextFreePage < 2) return Status::IndexDamaged;

  // Computed in 64 bits: a count near the 32-bit limit must not wrap.
  std::int64_t capacity = (2 * maxEntries * (nextFreePage - 2)) / 3;
  if (capacity < keys) capacity = keys;
  const std::int64_t shortfall = std::int64_t{keyCount} + keys - capacity;
  if (shortfall <= 0) return 0;
  const std::int64_t lastPage = shortfall / perPage + nextFreePage;
  if (lastPage > 65534) return Status::InvalidPageNumber;
  const std::uint8_t endOfFile = 26;
  return WriteBlock(file, static_cast<std::int32_t>(lastPage * detail::kPageSize),
                    std::span<const std::uint8_t>(&endOfFile, 1));
}

}  // namespace korval
