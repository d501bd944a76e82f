#include "index/record_entry.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_codec.h"
#include "index/key_descriptor.h"
#include "index/key_engine_calls.h"

namespace korval::detail {
namespace {

constexpr std::uint32_t kEntryRecordNumberBits = 0xFFFFFF;
constexpr int kSuffixSize = 2;

// The shared key buffer: the user key, the suffix, blanks.
void LoadEngineKey(const UserKey& key, std::uint16_t sequence) {
  auto& buffer = SharedKeyState().keyBuffer;
  const auto length = static_cast<std::size_t>(key.length);
  std::copy_n(key.bytes.begin(), length, buffer.begin());
  EncodeU16HighFirst(&buffer[length], sequence);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(length + kSuffixSize), buffer.end(), ' ');
}

}  // namespace

StatusCode BuildUserKey(const IndexSlot& slot, RecordBytes record, UserKey& key) {
  key.length = StoredKeyLength(slot) - kSuffixSize;
  return BuildKeyBytes(slot.keySegments, record, key.bytes);
}

bool IsReservedUserKey(const UserKey& key) { return key.bytes[0] == 0 || key.bytes[0] == 0xFF; }

StatusCode FindRecordEntry(IndexHandle handle, IndexSlot& slot, const UserKey& key,
                           RecordNumber recordNumber, std::uint16_t& sequence) {
  if (IsReservedUserKey(key)) return Status::KeyNotFound;
  const auto& buffer = SharedKeyState().keyBuffer;
  const auto userKeyLength = static_cast<std::size_t>(key.length);
  const auto keyLength = userKeyLength + kSuffixSize;
  // The user key's first entry, or the cursor just before it.
  LoadEngineKey(key, 0);
  StatusCode status = RunOnIndex(handle, slot, engine::kSearch);
  if (status == Status::IndexEmpty) return Status::KeyNotFound;
  if (status == Status::KeyNotFound) status = RunOnIndex(handle, slot, engine::kNext);
  // The user key's entries in order; each step must ascend, which bounds the
  // walk by the 65536 suffixes of one user key even on a damaged tree.
  std::array<std::uint8_t, kKeyBufferSize> previous{};
  for (bool first = true;; first = false) {
    if (status == Status::EndOfIndex) return Status::KeyNotFound;
    if (status != 0) return status;
    if (std::memcmp(buffer.data(), key.bytes.data(), userKeyLength) != 0) {
      return Status::KeyNotFound;
    }
    if (!first && std::memcmp(buffer.data(), previous.data(), keyLength) <= 0) {
      return Status::IndexDamaged;
    }
    const auto number = static_cast<std::uint32_t>(engine::EngineRecordNumber());
    if ((number & kEntryRecordNumberBits) == static_cast<std::uint32_t>(recordNumber)) {
      sequence = DecodeU16HighFirst(&buffer[userKeyLength]);
      return 0;
    }
    previous = buffer;
    status = RunOnIndex(handle, slot, engine::kNext);
  }
}

StatusCode RemoveFoundEntry(IndexHandle handle, IndexSlot& slot, const UserKey& key,
                            std::uint16_t sequence) {
  // The cursor stands on the entry and the shared key buffer holds its key,
  // so the engine takes it out without searching for it again.
  auto& request = SharedKeyState().request;
  request.takeOverPrefix = sequence == 0 ? static_cast<std::uint8_t>(key.length) : 0;
  const StatusCode status = RunOnIndex(handle, slot, engine::kRemove);
  request.takeOverPrefix = 0;
  slot.currentKey.fill(' ');
  return status;
}

}  // namespace korval::detail
