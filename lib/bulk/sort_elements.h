// The in-memory sort of the index build: a quicksort of fixed-size elements
// on a byte range of each, compared as unsigned bytes. Element 0 of the area
// is scratch (it holds the pivot); elements 1..n are sorted in place. Equal
// keys end in the order this exact procedure leaves them in, which fixes the
// record order within equal keys of a built index, so the pivot choice, the
// partition and the order of the pending ranges must not change.
#ifndef KORVAL_BULK_SORT_ELEMENTS_H
#define KORVAL_BULK_SORT_ELEMENTS_H

#include <cstddef>
#include <cstdint>

namespace korval::detail {

// Sorts elements 1..count of area (elements of elementSize bytes) on the
// keyLength bytes at keyOffset (0-based) of each. The caller guarantees that
// the area holds count + 1 elements and that the key lies inside an element.
void SortElementRange(std::uint8_t* area, std::int32_t count, std::size_t elementSize,
                      std::size_t keyOffset, std::size_t keyLength);

}  // namespace korval::detail

#endif
