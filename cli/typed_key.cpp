/*
 * Turns typed text into an index key: it is copied, blank-padded to the key length, then
 * capitalised segment by segment where the descriptor's flags ask.
 */
#include "typed_key.h"

#include <charconv>

namespace korval::cli {
namespace {

struct Segment {
  bool folded = false;
  std::size_t length = 0;
};

// The next segment of descriptor, which it consumes; false at its end or
// at anything that is not a segment.
bool NextSegment(std::string_view& descriptor, Segment& segment) {
  if (descriptor.size() < 2 || descriptor[0] != '\'') return false;
  // Bit 0 of the flag byte asks for folding: 'A' is odd and folds, '@' is even and does not. For
  // 'A1:8' the digits between the colon and the closing quote give length 8, and the offset before
  // the colon is not read.
  segment.folded = (static_cast<unsigned char>(descriptor[1]) & 1) != 0;
  const std::size_t colon = descriptor.find(':');
  const std::size_t close = descriptor.find('\'', 1);
  if (colon == std::string_view::npos || close == std::string_view::npos || colon > close) {
    return false;
  }
  const auto [end, error] =
      std::from_chars(descriptor.data() + colon + 1, descriptor.data() + close, segment.length);
  if (error != std::errc() || end != descriptor.data() + close) return false;
  descriptor.remove_prefix(close + 1);
  return true;
}

}  // namespace

bool TypedKey(std::string_view text, std::string_view descriptor, std::size_t keyLength,
              std::string& key) {
  if (text.size() > keyLength) return false;
  key.assign(text);
  key.append(keyLength - text.size(), ' ');
  std::size_t start = 0;
  Segment segment;
  // Segments follow one another from position 0, and the loop ends once they pass the typed text,
  // so the padding is never folded.
  while (start < text.size() && NextSegment(descriptor, segment)) {
    for (std::size_t i = start; i < start + segment.length && i < text.size(); ++i) {
      if (segment.folded && key[i] >= 'a' && key[i] <= 'z') key[i] = static_cast<char>(key[i] - 32);
    }
    start += segment.length;
  }
  return true;
}

}  // namespace korval::cli
