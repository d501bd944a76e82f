// AddKey: the key of an appended record, stored with the next free sequence
// number of its user key so that equal user keys keep their order of arrival.
#include <algorithm>
#include <array>

#include "foundation/byte_codec.h"
#include "foundation/library_state.h"
#include "index/key_descriptor.h"
#include "index/key_engine_calls.h"

namespace korval {
namespace {

constexpr std::uint16_t kHighestSequenceNumber = 32767;

}  // namespace

StatusCode AddKey(IndexHandle handle, RecordNumber recordNumber, RecordBytes record) {
  detail::IndexSlot* slot = nullptr;
  const StatusCode checked = detail::KeySlot(handle, slot);
  if (checked != 0) return checked;
  const int userKeyLength = detail::StoredKeyLength(*slot) - 2;

  // Engine key: the user key followed by a two-byte suffix; built on the
  // stack, as this is the hot path of every maintained append.
  std::array<std::uint8_t, detail::kKeyBufferSize> built{};
  const StatusCode builtStatus = detail::BuildKeyBytes(slot->keySegments, record, built);
  if (builtStatus != 0) return builtStatus;
  auto& shared = detail::SharedKeyState().keyBuffer;
  std::copy_n(built.begin(), userKeyLength, shared.begin());
  std::fill(shared.begin() + userKeyLength, shared.end(), ' ');

  std::array<char, detail::kKeyBufferSize> key{};
  std::copy_n(built.begin(), userKeyLength, key.begin());
  const auto keyWithSuffix = [&](std::uint8_t high, std::uint8_t low) {
    key[static_cast<std::size_t>(userKeyLength)] = static_cast<char>(high);
    key[static_cast<std::size_t>(userKeyLength) + 1] = static_cast<char>(low);
    return std::string_view(key.data(), static_cast<std::size_t>(userKeyLength) + 2);
  };

  StatusCode status = InsertKey(handle, keyWithSuffix(0, 0), recordNumber);
  if (status != Status::DuplicateKey) return status;

  // The user key is present: find its last entry and take the next number.
  RecordNumber ignored = 0;
  status = FindKey(handle, keyWithSuffix(0xFF, 0xFF), ignored);
  // An entry stored with the highest suffix itself (InsertKey accepts one)
  // leaves no sequence number above it: the key is not stored, and saying
  // so beats answering 0 for a key that never reached the index.
  if (status == 0) return Status::DuplicateKey;
  if (status != Status::KeyNotFound) return status;
  // The last entry of the user key; the step leaves it in the shared key buffer.
  status = detail::StepBack(handle, *slot);
  if (status != 0) return status;
  const auto* suffix = detail::SharedKeyState().keyBuffer.data() + userKeyLength;
  const auto sequence = static_cast<std::int16_t>(detail::DecodeU16HighFirst(suffix));
  if (sequence >= static_cast<std::int16_t>(kHighestSequenceNumber)) return Status::DuplicateKey;
  const auto next = static_cast<std::uint16_t>(sequence + 1);
  return InsertKey(
      handle, keyWithSuffix(static_cast<std::uint8_t>(next >> 8), static_cast<std::uint8_t>(next)),
      recordNumber);
}

}  // namespace korval
