// Key building: walks a parsed key descriptor over a record image.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "foundation/library_state.h"
#include "index/key_descriptor.h"

namespace korval {
namespace detail {

StatusCode BuildKeyBytes(const KeySegments& segments, RecordBytes record,
                         std::span<std::uint8_t, kKeyBufferSize> key) {
  if (static_cast<std::size_t>(segments.recordSpan) > record.size()) {
    return Status::RecordBufferTooShort;
  }
  std::size_t total = 0;
  StatusCode status = 0;
  const std::size_t count = std::min<std::size_t>(segments.count, segments.segment.size());
  for (std::size_t i = 0; i < count; ++i) {
    const KeySegment& segment = segments.segment[i];
    if (total + segment.length > kMaxUserKeyLength) {
      status = 1;
      break;
    }
    // Parsed segments never fail this (recordSpan covers them); it keeps a
    // hand-made KeySegments from reading past the record.
    if (std::size_t{segment.offset} + segment.length > record.size()) {
      status = Status::RecordBufferTooShort;
      break;
    }
    const std::uint8_t* source = record.data() + segment.offset;
    std::uint8_t* target = key.data() + total;
    if (!segment.fold) {
      std::memcpy(target, source, segment.length);
    } else {
      // Only a-z fold; bytes above 127 and everything else stay as they are.
      for (std::size_t k = 0; k < segment.length; ++k) {
        const std::uint8_t byte = source[k];
        target[k] = static_cast<std::uint8_t>(
            static_cast<unsigned>(byte - 'a') < 26u ? byte & ~0x20u : byte);
      }
    }
    total += segment.length;
  }
  std::fill(key.begin() + static_cast<std::ptrdiff_t>(total), key.end(), std::uint8_t{0});
  return status;
}

}  // namespace detail

StatusCode BuildKey(IndexHandle handle, RecordBytes record, std::int16_t keyLength,
                    std::string& key) {
  detail::IndexSlot* slot = nullptr;
  if (const StatusCode status = detail::OpenIndexRow(handle, slot); status != 0) return status;
  if (!slot->descriptorUsable) return Status::KeyExpressionRejected;
  // keyAtPos is read as the text before its NUL, exactly as stored for the slot.
  const std::string_view stored(slot->keyAtPos);
  const std::string_view descriptor = stored.substr(0, stored.find('\0'));
  detail::KeySegments segments;
  if (!detail::ParseKeyDescriptor(descriptor, segments)) return Status::KeyExpressionRejected;
  std::array<std::uint8_t, detail::kKeyBufferSize> built{};
  const StatusCode status = detail::BuildKeyBytes(segments, record, built);
  if (status == Status::RecordBufferTooShort) return status;
  // The key is exactly keyLength bytes: the built bytes, then zero bytes.
  const std::size_t length = static_cast<std::size_t>(std::max<std::int16_t>(keyLength, 0));
  key.assign(length, '\0');
  std::copy_n(built.begin(), std::min(length, built.size()), key.begin());
  return status;
}

}  // namespace korval
