// The header page (page 0) of an index file.
//
// An index file is a sequence of 512-byte pages; page n lies at bytes
// n * 512 .. n * 512 + 511. Page 0 is this header; pages 1..65534 are B-tree
// nodes (see engine/node_page.h). All numbers are little-endian.
//
//   offset size  field
//     0     1    formatMark    the character "0"
//     1     2    rootPage      page number of the root node
//     3     3    keyCounter    keys in the index plus 1 for the sentinel entry
//     6     2    firstFreePage first page freed by a removal; 0 none
//     8     2    nextFreePage  number the next allocated node page receives
//    10     1    keyLength     stored key length: user key length + 2 (3..64)
//    11     1    maxEntries    509 div (keyLength + 5)
//    12    12    zero
//    24   104    key expression in upper case, one NUL, blanks
//   128    32    table-name placeholder ".\FILENAME.DBF", one NUL, 17 blanks
//   160   318    zero
//   478    34    banner: CR, LF, 31 characters naming the library, Ctrl-Z
//
// Bytes 0..11 are the persistent part of the in-memory index state; only
// they change while an index is open, and they reach the file at close and
// flush.
#ifndef KORVAL_INDEX_INDEX_HEADER_H
#define KORVAL_INDEX_INDEX_HEADER_H

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/library_state.h"
#include "index/engine/index_state.h"
#include "index/key_segments.h"

namespace korval::detail {

// Bytes 0..11 are laid out by index_state.h.
inline constexpr int kHeaderStartSize = 64;
inline constexpr int kHeaderExpressionOffset = 24;
inline constexpr int kHeaderPlaceholderOffset = 128;
inline constexpr int kHeaderPlaceholderSize = 32;
inline constexpr int kMaxExpressionLength = kKeyExpressionSize - 1;

using Page = std::array<std::uint8_t, kPageSize>;

// The first 64 bytes of a new header for a stored key length.
std::array<std::uint8_t, kHeaderStartSize> NewHeaderStart(int storedKeyLength);
// Header bytes 64..511: zeros with the banner at the end.
std::array<std::uint8_t, kPageSize - kHeaderStartSize> NewHeaderRest();
// Page 1 of a new index: the root leaf holding only the sentinel entry.
Page NewRootPage();
// The 104-byte key expression field: text, NUL, blanks.
std::array<std::uint8_t, kKeyExpressionSize> ExpressionField(std::string_view expression);
// The 32-byte table-name placeholder.
std::array<std::uint8_t, kHeaderPlaceholderSize> TableNamePlaceholder();
// Turns a header page into the header of an empty index: root 1, key
// counter 1, no freed pages, next free page 2; every other byte stays.
void MakeEmptyHeader(Page& header);

// Writes the empty copy of an open index (its header page made empty, and
// an empty root) into the open file target, from offset 0. 219, 222; -2
// and DOS codes.
StatusCode WriteEmptyIndexCopy(IndexHandle handle, FileHandle target);

}  // namespace korval::detail

#endif
