#include "bulk/sort_elements.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "index/key_order.h"
#include "korval.h"

namespace korval {
namespace detail {
namespace {

struct PendingRange {
  std::int32_t low = 0;
  std::int32_t high = 0;
};

// The smaller part of every partition is sorted first and only the larger
// one waits, so no more than log2(count) + 1 ranges ever wait: 33 for any
// 32-bit count.
constexpr std::size_t kMaxPendingRanges = 64;

class ElementArea {
 public:
  ElementArea(std::uint8_t* area, std::size_t elementSize, std::size_t keyOffset,
              std::size_t keyLength)
      : area_(area), elementSize_(elementSize), keyOffset_(keyOffset), keyLength_(keyLength) {}

  std::uint8_t* Element(std::int32_t index) const {
    return area_ + static_cast<std::size_t>(index) * elementSize_;
  }
  // The pivot's key, from element 0; exchanges never touch element 0.
  KeyWithLeadingWord PivotKey() const { return {Element(0) + keyOffset_, keyLength_}; }
  // Below 0, 0 or above 0 as element a's key is below, equal to or above
  // the pivot's, compared as unsigned bytes.
  int CompareWithPivot(std::int32_t a, const KeyWithLeadingWord& pivot) const {
    return -pivot.Compare(Element(a) + keyOffset_);
  }
  void CopyToScratch(std::int32_t index) const {
    std::memcpy(Element(0), Element(index), elementSize_);
  }
  void Exchange(std::int32_t a, std::int32_t b) const {
    std::uint8_t* first = Element(a);
    std::uint8_t* second = Element(b);
    std::array<std::uint8_t, 64> carry;
    for (std::size_t done = 0; done < elementSize_; done += carry.size()) {
      const std::size_t part = std::min(carry.size(), elementSize_ - done);
      std::memcpy(carry.data(), first + done, part);
      std::memcpy(first + done, second + done, part);
      std::memcpy(second + done, carry.data(), part);
    }
  }

 private:
  std::uint8_t* area_;
  std::size_t elementSize_;
  std::size_t keyOffset_;
  std::size_t keyLength_;
};

}  // namespace

void SortElementRange(std::uint8_t* area, std::int32_t count, std::size_t elementSize,
                      std::size_t keyOffset, std::size_t keyLength) {
  const ElementArea elements(area, elementSize, keyOffset, keyLength);
  std::array<PendingRange, kMaxPendingRanges> pending;
  std::size_t waiting = 0;
  pending[waiting++] = {1, count};
  while (waiting > 0) {
    auto [low, high] = pending[--waiting];
    while (low < high) {
      // The pivot is a copy of the middle element, kept in element 0 so
      // that exchanges cannot move it.
      elements.CopyToScratch(low + (high - low) / 2);
      const KeyWithLeadingWord pivot = elements.PivotKey();
      std::int32_t i = low;
      std::int32_t j = high;
      do {
        while (elements.CompareWithPivot(i, pivot) < 0) ++i;
        while (elements.CompareWithPivot(j, pivot) > 0) --j;
        if (i <= j) {
          if (i != j) elements.Exchange(i, j);
          ++i;
          --j;
        }
      } while (i <= j);
      // Sort the smaller part now; the larger one waits.
      if (j - low < high - i) {
        if (i < high && waiting < pending.size()) pending[waiting++] = {i, high};
        high = j;
      } else {
        if (low < j && waiting < pending.size()) pending[waiting++] = {low, j};
        low = i;
      }
    }
  }
}

}  // namespace detail

void SortElements(std::span<std::uint8_t> area, std::int32_t n, std::int16_t elementSize,
                  std::int16_t keyPosition, std::int16_t keyLength) {
  // The status goes into the first byte of element 0; an empty area has none.
  if (area.empty()) return;
  std::uint8_t& status = area[0];
  if (elementSize <= 0) {
    status = 3;
    return;
  }
  if (keyPosition <= 0 || keyPosition > elementSize) {
    status = 4;
    return;
  }
  if (keyLength <= 0 || keyLength > 255 || keyPosition - 1 + keyLength > elementSize) {
    status = 5;
    return;
  }
  const std::size_t size = static_cast<std::size_t>(elementSize);
  const std::size_t elements = static_cast<std::size_t>(std::max(n, std::int32_t{0})) + 1;
  if (area.size() / size < elements) {
    status = 6;
    return;
  }
  if (n > 1) {
    detail::SortElementRange(area.data(), n, size, static_cast<std::size_t>(keyPosition - 1),
                             static_cast<std::size_t>(keyLength));
  }
  status = 0;
}

}  // namespace korval
