// Key order: keys compared as unsigned bytes, the first difference deciding.
// The index build's sort and merge and the engine's node scans compare
// millions of keys, so the comparison is inline and takes eight bytes at a
// time as one big-endian word (whose numeric order is the byte order) instead
// of calling memcmp.
#ifndef KORVAL_INDEX_KEY_ORDER_H
#define KORVAL_INDEX_KEY_ORDER_H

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

// A key that many others are compared with (the sort's pivot, a run's head):
// its first word is kept at hand so that most comparisons need one load.
class KeyWithLeadingWord {
 public:
  KeyWithLeadingWord() = default;
  KeyWithLeadingWord(const std::uint8_t* key, std::size_t length)
      : key_(key), length_(length), leading_(LeadingWord(key, length)) {}

  // The first min(8, length) bytes as a big-endian word, zero-padded.
  static std::uint64_t LeadingWord(const std::uint8_t* key, std::size_t length) {
    if (length >= 8) return LoadHighFirst64(key);
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = (word << 8) | (i < length ? key[i] : 0u);
    return word;
  }

  // Below 0, 0 or above 0 as this key is below, equal to or above other.
  int Compare(const KeyWithLeadingWord& other) const {
    if (leading_ != other.leading_) return leading_ < other.leading_ ? -1 : 1;
    return length_ > 8 ? CompareKeyBytes(key_ + 8, other.key_ + 8, length_ - 8) : 0;
  }
  // The same against a key of the same length that has no word at hand.
  int Compare(const std::uint8_t* other) const {
    return Compare(KeyWithLeadingWord(other, length_));
  }

 private:
  const std::uint8_t* key_ = nullptr;
  std::size_t length_ = 0;
  std::uint64_t leading_ = 0;
};

}  // namespace korval::detail

#endif
