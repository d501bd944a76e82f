#include "index/key_descriptor.h"

#include <algorithm>
#include <string>

namespace korval::detail {
namespace {

// Offsets and lengths address a record of at most 32767 bytes.
constexpr std::int32_t kLargestSegmentNumber = 32767;
// The flags the compiler writes; UPPER turns the first into the second.
constexpr char kCopyFlag = '@';
constexpr char kFoldFlag = 'A';

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads the digits at position, saturating above the largest segment number.
// Answers false when there is no digit there.
bool ReadDigits(std::string_view text, std::size_t& position, std::int32_t& value) {
  const std::size_t first = position;
  value = 0;
  while (position < text.size() && IsDigit(text[position])) {
    value = std::min(value * 10 + (text[position] - '0'), kLargestSegmentNumber + 1);
    ++position;
  }
  return position > first;
}

struct SegmentText {
  char flag = 0;
  std::int32_t offset = 0;
  std::int32_t length = 0;
};

// Reads the segment that starts at position ("'", flag, digits, ":", digits,
// "'") and moves position past it.
bool ReadSegment(std::string_view text, std::size_t& position, SegmentText& segment) {
  if (position + 1 >= text.size() || text[position] != '\'') return false;
  segment.flag = text[position + 1];
  position += 2;
  if (!ReadDigits(text, position, segment.offset)) return false;
  if (position >= text.size() || text[position] != ':') return false;
  ++position;
  if (!ReadDigits(text, position, segment.length)) return false;
  if (position >= text.size() || text[position] != '\'') return false;
  ++position;
  return segment.offset <= kLargestSegmentNumber && segment.length <= kLargestSegmentNumber;
}

}  // namespace

std::int32_t KeyDescriptorLength(std::string_view descriptor) {
  // A descriptor this library accepts has at most a few segments of at most
  // 32767 bytes, so the sum cannot overflow; ReadDigits saturates each term.
  std::int32_t total = 0;
  for (std::size_t position = 0; position < descriptor.size(); ++position) {
    if (descriptor[position] != ':') continue;
    std::size_t digits = position + 1;
    std::int32_t value = 0;
    ReadDigits(descriptor, digits, value);
    total = std::min(total + value, kLargestSegmentNumber + 1);
  }
  return total;
}

bool KeyDescriptorFitsRecord(std::string_view descriptor, std::int32_t recordLength) {
  if (descriptor.empty()) return false;
  std::size_t position = 0;
  while (position < descriptor.size()) {
    SegmentText segment;
    if (!ReadSegment(descriptor, position, segment)) return false;
    if (segment.offset < 1 || segment.offset + segment.length - 1 > recordLength - 1) return false;
  }
  return true;
}

bool KeyDescriptorFlagsKnown(std::string_view descriptor) {
  if (descriptor.empty()) return false;
  std::size_t position = 0;
  while (position < descriptor.size()) {
    SegmentText segment;
    if (!ReadSegment(descriptor, position, segment)) return false;
    if (segment.flag != kCopyFlag && segment.flag != kFoldFlag) return false;
  }
  return true;
}

bool ParseKeyDescriptor(std::string_view descriptor, KeySegments& segments) {
  segments = KeySegments{};
  KeySegments parsed;
  std::size_t position = 0;
  bool withinKey = true;
  while (position < descriptor.size()) {
    SegmentText text;
    if (!ReadSegment(descriptor, position, text)) return false;
    if (parsed.count == kMaxKeySegments) return false;
    KeySegment& segment = parsed.segment[parsed.count++];
    segment.offset = static_cast<std::uint16_t>(text.offset);
    segment.length = static_cast<std::uint16_t>(text.length);
    segment.fold = (static_cast<unsigned char>(text.flag) & 1u) != 0;
    // The builder stops at the first segment that passes 62 bytes, so only
    // the segments before it decide how much of the record it reads.
    withinKey = withinKey && parsed.keyLength + text.length <= kMaxUserKeyLength;
    if (withinKey) parsed.recordSpan = std::max(parsed.recordSpan, text.offset + text.length);
    parsed.keyLength += text.length;
  }
  if (parsed.count == 0) return false;
  segments = parsed;
  return true;
}

bool SetKeyDescriptor(IndexSlot& slot, std::string_view descriptor) {
  slot.keyAtPos.assign(descriptor);
  slot.keyAtPos.push_back('\0');
  slot.descriptorUsable = ParseKeyDescriptor(descriptor, slot.keySegments);
  return slot.descriptorUsable;
}

void SetUnusableKeyDescriptor(IndexSlot& slot, std::string_view text) {
  slot.keyAtPos.assign(text);
  slot.descriptorUsable = false;
  slot.keySegments = KeySegments{};
}

}  // namespace korval::detail
