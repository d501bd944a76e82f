// The 64-byte IndexState of an open index, field by field.
//
// | offset | size | field          | meaning                                                   |
// |--------|------|----------------|-----------------------------------------------------------|
// | 0      | 1    | formatMark     | the character "0"                                         |
// | 1      | 2    | rootPage       | page number of the root node                              |
// | 3      | 3    | keyCounter     | entries in the tree, sentinel included (24 bits)          |
// | 6      | 2    | firstFreePage  | first page of the chain of freed pages; 0 = none          |
// | 8      | 2    | nextFreePage   | page number the next allocated node page takes            |
// | 10     | 1    | keyLength      | K, the engine key length, 3..64                           |
// | 11     | 1    | maxEntries     | entries per node page, 509 div (K + 5)                    |
// | 12     | 2    | bufferedPage   | page whose image the page buffer holds; 0 = none          |
// | 14     | 2    | currentPage    | node page of the cursor; 0 = cursor unset                 |
// | 16     | 1    | currentPos     | entry index of the cursor within currentPage              |
// | 17     | 1    | cursorBefore   | 1: just before entry currentPos; 0: on entry currentPos   |
// | 18     | 1    | stackDepth     | bytes in use in pathStack, 4 per element, 0..40           |
// | 19     | 40   | pathStack      | 10 path elements of 4 bytes (see PathElement)             |
// | 59     | 5    | (unused)       | zero                                                      |
//
// Bytes 0..11 are the persistent fields of the index header page; the rest is
// run-time state, zeroed when an index is opened. The engine works on bytes
// 0..58 only. Multi-byte fields are little-endian.
#ifndef KORVAL_INDEX_ENGINE_INDEX_STATE_H
#define KORVAL_INDEX_ENGINE_INDEX_STATE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/byte_codec.h"
#include "index/engine/node_page.h"

namespace korval::detail::index_state {

inline constexpr std::size_t kSize = 64;
inline constexpr std::size_t kPersistentSize = 12;
inline constexpr std::size_t kEngineSize = 59;

inline constexpr std::size_t kFormatMarkOffset = 0;
inline constexpr std::size_t kRootPageOffset = 1;
inline constexpr std::size_t kKeyCounterOffset = 3;
inline constexpr std::size_t kFirstFreePageOffset = 6;
inline constexpr std::size_t kNextFreePageOffset = 8;
inline constexpr std::size_t kKeyLengthOffset = 10;
inline constexpr std::size_t kMaxEntriesOffset = 11;
inline constexpr std::size_t kBufferedPageOffset = 12;
inline constexpr std::size_t kCurrentPageOffset = 14;
inline constexpr std::size_t kCurrentPosOffset = 16;
inline constexpr std::size_t kCursorBeforeOffset = 17;
inline constexpr std::size_t kStackDepthOffset = 18;
inline constexpr std::size_t kPathStackOffset = 19;

inline constexpr std::uint8_t kFormatMark = '0';
inline constexpr std::uint32_t kKeyCounterMask = 0xFFFFFF;
// A path element: page number (16 bits), entry index, cursorBefore value.
inline constexpr int kPathElementSize = 4;
inline constexpr int kPathCapacity = 10;
inline constexpr int kMaxStackDepth = kPathElementSize * kPathCapacity;

using Bytes = std::span<std::uint8_t, kSize>;
using ConstBytes = std::span<const std::uint8_t, kSize>;

inline std::uint16_t RootPage(ConstBytes s) { return DecodeU16(&s[kRootPageOffset]); }
inline void SetRootPage(Bytes s, std::uint16_t page) { EncodeU16(&s[kRootPageOffset], page); }

inline std::uint32_t KeyCounter(ConstBytes s) { return DecodeU24(&s[kKeyCounterOffset]); }
inline void SetKeyCounter(Bytes s, std::uint32_t count) {
  EncodeU24(&s[kKeyCounterOffset], count & kKeyCounterMask);
}

inline std::uint16_t NextFreePage(ConstBytes s) { return DecodeU16(&s[kNextFreePageOffset]); }
inline void SetNextFreePage(Bytes s, std::uint16_t page) {
  EncodeU16(&s[kNextFreePageOffset], page);
}

// Pages that removals freed, chained through their link words (node_page.h);
// the word stays 0 in an index that never had a removal.
inline std::uint16_t FirstFreePage(ConstBytes s) { return DecodeU16(&s[kFirstFreePageOffset]); }
inline void SetFirstFreePage(Bytes s, std::uint16_t page) {
  EncodeU16(&s[kFirstFreePageOffset], page);
}

inline std::uint8_t KeyLength(ConstBytes s) { return s[kKeyLengthOffset]; }
inline void SetKeyLength(Bytes s, std::uint8_t length) { s[kKeyLengthOffset] = length; }

inline std::uint8_t MaxEntries(ConstBytes s) { return s[kMaxEntriesOffset]; }
inline void SetMaxEntries(Bytes s, std::uint8_t count) { s[kMaxEntriesOffset] = count; }

inline std::uint16_t BufferedPage(ConstBytes s) { return DecodeU16(&s[kBufferedPageOffset]); }
inline void SetBufferedPage(Bytes s, std::uint16_t page) {
  EncodeU16(&s[kBufferedPageOffset], page);
}

inline std::uint16_t CurrentPage(ConstBytes s) { return DecodeU16(&s[kCurrentPageOffset]); }
inline void SetCurrentPage(Bytes s, std::uint16_t page) { EncodeU16(&s[kCurrentPageOffset], page); }

inline std::uint8_t CurrentPos(ConstBytes s) { return s[kCurrentPosOffset]; }
inline void SetCurrentPos(Bytes s, std::uint8_t pos) { s[kCurrentPosOffset] = pos; }

inline std::uint8_t CursorBefore(ConstBytes s) { return s[kCursorBeforeOffset]; }
inline void SetCursorBefore(Bytes s, std::uint8_t before) { s[kCursorBeforeOffset] = before; }

inline std::uint8_t StackDepth(ConstBytes s) { return s[kStackDepthOffset]; }
inline void SetStackDepth(Bytes s, std::uint8_t depth) { s[kStackDepthOffset] = depth; }

// True when the key length is 3..64 and entries per page is 509 div (K + 5),
// so that every node offset computed from them stays inside a page.
inline bool GeometryIsSound(ConstBytes s) {
  const int keyLength = KeyLength(s);
  return keyLength >= node_page::kMinKeyLength && keyLength <= node_page::kMaxKeyLength &&
         MaxEntries(s) == node_page::MaxEntries(keyLength);
}

struct PathElement {
  std::uint16_t page = 0;
  std::uint8_t entryIndex = 0;
  std::uint8_t cursorBefore = 0;
};

// Element `index` (0 = the root's) of the path stack; index must be below kPathCapacity.
inline PathElement ReadPathElement(ConstBytes s, int index) {
  const std::size_t at = kPathStackOffset + static_cast<std::size_t>(index * kPathElementSize);
  return PathElement{DecodeU16(&s[at]), s[at + 2], s[at + 3]};
}
inline void WritePathElement(Bytes s, int index, const PathElement& element) {
  const std::size_t at = kPathStackOffset + static_cast<std::size_t>(index * kPathElementSize);
  EncodeU16(&s[at], element.page);
  s[at + 2] = element.entryIndex;
  s[at + 3] = element.cursorBefore;
}

}  // namespace korval::detail::index_state

#endif
