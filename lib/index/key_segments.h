// The parsed form of a key descriptor: the byte ranges of the record image
// that make up a key, in key order. An open index keeps one beside its
// descriptor text so that key building reads no text and allocates nothing.
#ifndef KORVAL_INDEX_KEY_SEGMENTS_H
#define KORVAL_INDEX_KEY_SEGMENTS_H

#include <array>
#include <cstdint>

namespace korval::detail {

// A user key is at most 62 bytes; the engine appends a 2-byte suffix.
inline constexpr int kMaxUserKeyLength = 62;
// A stored descriptor with its NUL is at most 64 characters and the shortest
// segment text ('@1:1') takes 6, so an open index never has more than 10.
inline constexpr int kMaxKeySegments = 16;

struct KeySegment {
  std::uint16_t offset = 0;  // first byte in the record image (0 is the delete flag)
  std::uint16_t length = 0;
  bool fold = false;  // bytes a-z become A-Z
};

struct KeySegments {
  std::array<KeySegment, kMaxKeySegments> segment{};
  std::uint8_t count = 0;
  // Sum of the segment lengths (may exceed 62; the builder then answers 1).
  std::int32_t keyLength = 0;
  // Record bytes the builder reads: the end of the furthest segment that
  // still fits in the 62 key bytes.
  std::int32_t recordSpan = 0;
};

}  // namespace korval::detail

#endif
