// Node pages of an index file: every page but page 0. With n entries (n >= 1)
// and engine key length K:
//
// | offset                    | size | content                                             |
// |---------------------------|------|-----------------------------------------------------|
// | 0                         | 1    | n, the number of entries                            |
// | 1                         | 2    | child page to the left of entry 0 (0 in a leaf)     |
// | 3 + i*(K+5)               | K    | key of entry i (i = 0 .. n-1)                       |
// | 3 + i*(K+5) + K           | 3    | record number of entry i: 16-bit word, then bits    |
// |                           |      | 16..23                                              |
// | 3 + i*(K+5) + K + 3       | 2    | child page to the right of entry i, which is also   |
// |                           |      | the child to the left of entry i+1 (0 in a leaf)    |
// | 3 + n*(K+5) .. 511        | rest | zero                                                |
//
// Page numbers are little-endian; a child page number of 0 stands for an empty
// subtree. A page holds at most 509 div (K + 5) entries. Entry 0 of the
// leftmost leaf is the sentinel: K zero bytes with record number 0.
//
// A page that a removal freed holds no entries: byte 0 is 0, bytes 1..2 link
// to the next freed page (0 ends the chain, whose first page the index state
// names), and the rest is zero.
//
// The helpers take the page image as a span (a page buffer, or the larger work
// page of an insertion) and do no checking of their own: the caller makes sure
// that K is 3..64 and that the entry index fits the entry count it trusts.
#ifndef KORVAL_INDEX_ENGINE_NODE_PAGE_H
#define KORVAL_INDEX_ENGINE_NODE_PAGE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/byte_codec.h"

namespace korval::detail::node_page {

inline constexpr int kPageSize = 512;
inline constexpr int kCountOffset = 0;
inline constexpr int kLeftmostChildOffset = 1;
inline constexpr int kFirstEntryOffset = 3;
inline constexpr int kRecordNumberSize = 3;
inline constexpr int kChildSize = 2;
inline constexpr int kMinKeyLength = 3;
inline constexpr int kMaxKeyLength = 64;
// A cursor position meaning "before entry 0", used only while walking backwards;
// the child to its right is the leftmost child.
inline constexpr int kBeforeFirstEntry = 255;

constexpr int EntrySize(int keyLength) { return keyLength + kRecordNumberSize + kChildSize; }
// 509 = the page less its count byte and its leftmost child.
constexpr int MaxEntries(int keyLength) {
  return (kPageSize - kFirstEntryOffset) / EntrySize(keyLength);
}
constexpr int EntryOffset(int index, int keyLength) {
  return kFirstEntryOffset + index * EntrySize(keyLength);
}
constexpr int RecordNumberOffset(int index, int keyLength) {
  return EntryOffset(index, keyLength) + keyLength;
}
constexpr int ChildLeftOffset(int index, int keyLength) {
  return EntryOffset(index, keyLength) - kChildSize;
}
constexpr int ChildRightOffset(int index, int keyLength) {
  return index == kBeforeFirstEntry ? kLeftmostChildOffset : ChildLeftOffset(index + 1, keyLength);
}

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

inline std::uint8_t EntryCount(ConstBytes page) { return page[kCountOffset]; }
inline void SetEntryCount(Bytes page, std::uint8_t count) { page[kCountOffset] = count; }

inline std::uint16_t ChildLeftOf(ConstBytes page, int index, int keyLength) {
  return DecodeU16(&page[static_cast<std::size_t>(ChildLeftOffset(index, keyLength))]);
}
inline std::uint16_t ChildRightOf(ConstBytes page, int index, int keyLength) {
  return DecodeU16(&page[static_cast<std::size_t>(ChildRightOffset(index, keyLength))]);
}
inline void SetChildLeftOf(Bytes page, int index, int keyLength, std::uint16_t child) {
  EncodeU16(&page[static_cast<std::size_t>(ChildLeftOffset(index, keyLength))], child);
}
inline void SetChildRightOf(Bytes page, int index, int keyLength, std::uint16_t child) {
  EncodeU16(&page[static_cast<std::size_t>(ChildRightOffset(index, keyLength))], child);
}

inline ConstBytes EntryKey(ConstBytes page, int index, int keyLength) {
  return page.subspan(static_cast<std::size_t>(EntryOffset(index, keyLength)),
                      static_cast<std::size_t>(keyLength));
}
inline Bytes EntryKey(Bytes page, int index, int keyLength) {
  return page.subspan(static_cast<std::size_t>(EntryOffset(index, keyLength)),
                      static_cast<std::size_t>(keyLength));
}

inline std::uint32_t EntryRecordNumber(ConstBytes page, int index, int keyLength) {
  return DecodeU24(&page[static_cast<std::size_t>(RecordNumberOffset(index, keyLength))]);
}
inline void SetEntryRecordNumber(Bytes page, int index, int keyLength, std::uint32_t number) {
  EncodeU24(&page[static_cast<std::size_t>(RecordNumberOffset(index, keyLength))], number);
}

inline std::uint16_t FreePageLink(ConstBytes page) {
  return DecodeU16(&page[kLeftmostChildOffset]);
}

// Takes entry `index` out of the page together with the child word to its left
// (withLeftChild) or to its right, moving the rest down; the count drops by one.
inline void RemoveEntry(Bytes page, int index, bool withLeftChild, int keyLength) {
  const int size = EntrySize(keyLength);
  const auto from = page.begin() + (withLeftChild ? ChildLeftOffset(index, keyLength)
                                                  : EntryOffset(index, keyLength));
  std::copy(from + size, page.end(), from);
  std::fill(page.end() - size, page.end(), 0);
  SetEntryCount(page, static_cast<std::uint8_t>(EntryCount(page) - 1));
}

// Zeroes everything after the last entry (from 3 + n*(K+5), n = byte 0), as every
// page write does. A count too large for the page zeroes nothing.
inline void ZeroFillAfterEntries(Bytes page, int keyLength) {
  const std::size_t from = static_cast<std::size_t>(EntryOffset(EntryCount(page), keyLength));
  if (from < page.size())
    std::fill(page.begin() + static_cast<std::ptrdiff_t>(from), page.end(), 0);
}

}  // namespace korval::detail::node_page

#endif
