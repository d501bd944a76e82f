/*
 * Reads and writes the quoted segment texts of key descriptors and the numeric SUBSTR arguments
 * the key compiler works on. Every number is read through a window of kNumberWindow characters, so
 * its value stays small and an overlong number is flagged instead of silently shortened.
 * ReadFirstSegment parses one leading segment into SegmentFields, SegmentText writes one back out,
 * and SetFoldFlags marks each segment of a fragment for case folding.
 */
#include "index/key_segment_text.h"

#include "index/key_compiler.h"

namespace korval::detail {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads the digits at position of fragment into value; answers the digit count.
std::size_t ReadSegmentDigits(std::string_view fragment, std::size_t& position,
                              std::int32_t& value) {
  const std::size_t first = position;
  value = 0;
  while (position < fragment.size() && IsDigit(fragment[position])) {
    // Digits past the window still advance position and are counted, so the caller sees the true
    // digit count while value keeps only the first four: "12345" gives 1234 with a count of 5.
    if (position - first < kNumberWindow) value = value * 10 + (fragment[position] - '0');
    ++position;
  }
  return position - first;
}

}  // namespace

WindowNumber ReadArgumentNumber(std::string_view text, std::size_t position) {
  WindowNumber number;
  bool negative = false;
  bool signSeen = false;
  bool digitSeen = false;
  for (std::size_t i = position; i < text.size(); ++i) {
    const char ch = text[i];
    // Blanks are skipped anywhere, including between the sign and the digits, so "- 12" reads as
    // -12.
    if (ch == ' ') continue;
    if ((ch == '+' || ch == '-') && !signSeen && !digitSeen) {
      signSeen = true;
      negative = ch == '-';
      continue;
    }
    // A fraction or an exponent would make the number something other than
    // its whole digits.
    if (ch == '.' || ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd') {
      // A fraction after digits ("3.5") is refused; one with no digits before it (".5") just ends
      // the read, giving 0.
      number.tooLong = digitSeen;
      break;
    }
    if (!IsDigit(ch)) break;
    // The window counts every character since position, blanks and sign included: "1234" reads as
    // 1234, but " 1234" reaches its 4 at distance 4 and is too long.
    if (i - position >= kNumberWindow) {
      number.tooLong = true;
      return number;
    }
    number.value = number.value * 10 + (ch - '0');
    digitSeen = true;
  }
  if (negative) number.value = -number.value;
  return number;
}

std::int16_t ReadFirstSegment(std::string_view fragment, SegmentFields& segment) {
  if (fragment.size() < 2 || fragment[0] != '\'') return KeyCompileError::SubstrRangeOutsideOperand;
  segment.flag = fragment[1];
  std::size_t position = 2;
  const std::size_t offsetDigits = ReadSegmentDigits(fragment, position, segment.offset);
  // At least one offset digit followed by ":" is needed, so "'@:5'" answers 9 here.
  if (offsetDigits == 0 || position >= fragment.size() || fragment[position] != ':') {
    return KeyCompileError::SubstrRangeOutsideOperand;
  }
  ++position;
  const std::size_t lengthDigits = ReadSegmentDigits(fragment, position, segment.length);
  if (lengthDigits == 0 || position >= fragment.size() || fragment[position] != '\'') {
    return KeyCompileError::SubstrRangeOutsideOperand;
  }
  // The length checks come after the form checks, so a malformed segment answers 9 even when one
  // of its numbers is also too long.
  if (offsetDigits > kNumberWindow || lengthDigits > kNumberWindow) {
    return KeyCompileError::NumberTooLong;
  }
  return 0;
}

std::string SegmentText(char flag, std::int32_t offset, std::int32_t length) {
  std::string text = "'";
  text.push_back(flag);
  text += std::to_string(offset);
  text.push_back(':');
  text += std::to_string(length);
  text.push_back('\'');
  return text;
}

void SetFoldFlags(std::string& fragment) {
  std::size_t open = fragment.find('\'');
  while (open != std::string::npos && open + 1 < fragment.size()) {
    // Setting bit 0 turns '@' into 'A' and leaves 'A' as it is, so folding a segment twice changes
    // nothing.
    fragment[open + 1] = static_cast<char>(static_cast<unsigned char>(fragment[open + 1]) | 1u);
    // The search for the closing quote starts after the flag, so a flag that is itself a quote is
    // not taken as the end of the segment.
    const std::size_t close = fragment.find('\'', open + 2);
    if (close == std::string::npos) return;
    open = fragment.find('\'', close + 1);
  }
}

}  // namespace korval::detail
