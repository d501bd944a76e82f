// The pieces of segment text that the key compiler reads and writes while
// it applies SUBSTR and UPPER. Segments are "'", a flag character, the
// offset, ":", the length, "'"; numbers are decimal.
#ifndef KORVAL_INDEX_KEY_SEGMENT_TEXT_H
#define KORVAL_INDEX_KEY_SEGMENT_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace korval::detail {

// Numbers in segment texts and SUBSTR arguments are read from at most four
// characters (blanks included), so 9999 is the largest one.
inline constexpr std::size_t kNumberWindow = 4;

struct WindowNumber {
  std::int32_t value = 0;
  // The number goes on past the four characters, or its digits are followed
  // by a fraction or an exponent: its whole digits would be a wrong value, so
  // the caller refuses it.
  bool tooLong = false;
};

// Reads a SUBSTR argument at position of text: blanks skipped anywhere, an
// optional sign before the digits, then digits, up to the first character
// that cannot continue the number. No digits reads as 0.
WindowNumber ReadArgumentNumber(std::string_view text, std::size_t position);

struct SegmentFields {
  char flag = 0;
  std::int32_t offset = 0;
  std::int32_t length = 0;
};

// Reads the first segment of a descriptor fragment. Answers 0; 9 when the
// fragment does not begin with a well-formed segment; 10 when its offset or
// length has more than four digits.
std::int16_t ReadFirstSegment(std::string_view fragment, SegmentFields& segment);

// The text of one segment.
std::string SegmentText(char flag, std::int32_t offset, std::int32_t length);

// Sets bit 0 of the flag of every segment in fragment (the fold flag): after
// each opening "'" the flag, then a skip to the closing "'".
void SetFoldFlags(std::string& fragment);

}  // namespace korval::detail

#endif
