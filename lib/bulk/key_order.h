// Key order of the index build: keys compared as unsigned bytes, the first
// difference deciding. The sort and the merge compare millions of keys, so
// the comparison is inline and takes eight bytes at a time as one big-endian
// word (whose numeric order is the byte order) instead of calling memcmp.
#ifndef KORVAL_BULK_KEY_ORDER_H
#define KORVAL_BULK_KEY_ORDER_H

#include <cstddef>
#include <cstdint>

namespace korval::detail {

inline std::uint64_t LoadHighFirst64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = (word << 8) | p[i];
  return word;
}

// Below 0, 0 or above 0 as the length bytes at a are below, equal to or above
// those at b.
inline int CompareKeyBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  for (; length >= 8; length -= 8, a += 8, b += 8) {
    const std::uint64_t x = LoadHighFirst64(a);
    const std::uint64_t y = LoadHighFirst64(b);
    if (x != y) return x < y ? -1 : 1;
  }
  for (; length > 0; --length, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

}  // namespace korval::detail

#endif
