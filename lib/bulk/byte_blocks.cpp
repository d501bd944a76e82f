// Block comparison and block copy of the bulk operations.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "korval.h"

namespace korval {

std::int16_t CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t count = std::min(a.size(), b.size());
  const auto differ =
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin());
  if (differ.first == a.begin() + static_cast<std::ptrdiff_t>(count)) return 0;
  return static_cast<std::int16_t>(int{*differ.first} - int{*differ.second});
}

void CopyBytes(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination) {
  const std::size_t count = std::min(source.size(), destination.size());
  if (count == 0) return;
  const std::uint8_t* from = source.data();
  std::uint8_t* to = destination.data();
  // The copy runs upwards from the lowest address. Where the destination
  // starts inside the source, that repeats the bytes before it, which a
  // block move would not do; everywhere else a block move gives the same.
  const bool destinationInsideSource = std::less<const std::uint8_t*>{}(from, to) &&
                                       std::less<const std::uint8_t*>{}(to, from + count);
  if (!destinationInsideSource) {
    std::memmove(to, from, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

}  // namespace korval
