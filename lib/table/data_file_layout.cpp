// Encoding and decoding of the data file's header and field descriptors, and
// the byte positions of records; the layout is described in
// data_file_layout.h.
#include "table/data_file_layout.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "foundation/byte_codec.h"

namespace korval::detail {
namespace {

// Byte positions inside the header.
constexpr int kVersionAt = 0;
constexpr int kYearAt = 1;
constexpr int kMonthAt = 2;
constexpr int kDayAt = 3;
constexpr int kRecordCountAt = 4;
constexpr int kHeaderLengthAt = 8;
constexpr int kRecordLengthAt = 10;

// Byte positions inside a field descriptor.
constexpr int kTypeAt = 11;
constexpr int kLengthAt = 16;
constexpr int kDecimalsAt = 17;
constexpr int kAreaFlagAt = 20;

// Bytes before the first descriptor and after the last one (the terminator).
constexpr int kHeaderOverhead = kTableHeaderSize + 1;

// The year byte counts years since 1900, as every reader of the format takes it.
constexpr int kFirstStoredYear = 1900;

constexpr std::int64_t kLargestFileOffset = std::numeric_limits<std::int32_t>::max();

// Each term of a position is bounded before the arithmetic, so that the
// products below stay far inside 64 bits.
bool InFileRange(std::int64_t value) { return value >= 0 && value <= kLargestFileOffset; }

}  // namespace

TableHeaderFields DecodeTableHeader(const TableHeaderBytes& bytes) {
  TableHeaderFields fields;
  fields.version = bytes[kVersionAt];
  fields.updateYear = bytes[kYearAt];
  fields.updateMonth = bytes[kMonthAt];
  fields.updateDay = bytes[kDayAt];
  fields.recordCount = DecodeU32(&bytes[kRecordCountAt]);
  fields.headerLength = DecodeU16(&bytes[kHeaderLengthAt]);
  fields.recordLength = DecodeU16(&bytes[kRecordLengthAt]);
  return fields;
}

void EncodeTableHeader(const TableHeaderFields& fields, TableHeaderBytes& bytes) {
  bytes[kVersionAt] = fields.version;
  bytes[kYearAt] = fields.updateYear;
  bytes[kMonthAt] = fields.updateMonth;
  bytes[kDayAt] = fields.updateDay;
  EncodeU32(&bytes[kRecordCountAt], fields.recordCount);
  EncodeU16(&bytes[kHeaderLengthAt], fields.headerLength);
  EncodeU16(&bytes[kRecordLengthAt], fields.recordLength);
}

void StampUpdateDate(TableHeaderBytes& bytes, const HostDate& date) {
  // Years before 1900 or after 2155 do not fit the byte; they are stored as
  // the nearest year that does.
  bytes[kYearAt] = static_cast<std::uint8_t>(std::clamp(date.year - kFirstStoredYear, 0, 255));
  bytes[kMonthAt] = static_cast<std::uint8_t>(date.month);
  bytes[kDayAt] = static_cast<std::uint8_t>(date.day);
}

int DeclaredFieldCount(std::uint16_t headerLength) {
  // C++ division truncates toward zero, as the format's readers do.
  return (int{headerLength} - kHeaderOverhead) / kFieldDescriptorSize;
}

std::uint16_t HeaderLengthFor(int fieldCount) {
  return static_cast<std::uint16_t>(kFieldDescriptorSize * fieldCount + kHeaderOverhead);
}

StatusCode CheckTableShape(const TableHeaderFields& header) {
  const int fieldCount = DeclaredFieldCount(header.headerLength);
  if (fieldCount < 1 || fieldCount > kMaxFieldsInFile) return Status::FieldCountOutOfRange;
  if (header.recordLength == 0 || header.recordLength > kMaxRecordLength) {
    return Status::RecordLengthOutOfRange;
  }
  return 0;
}

int FieldsBeforeTerminator(std::span<const std::uint8_t> descriptorArea) {
  const std::size_t whole = descriptorArea.size() / kFieldDescriptorSize;
  for (std::size_t n = 0; n < whole; ++n) {
    if (descriptorArea[n * kFieldDescriptorSize] == kHeaderTerminator) return static_cast<int>(n);
  }
  return static_cast<int>(whole);
}

std::int64_t RecordsHeld(std::int64_t fileSize, std::int64_t headerLength,
                         std::int64_t recordLength) {
  if (recordLength <= 0 || fileSize <= headerLength) return 0;
  return (fileSize - headerLength) / recordLength;
}

void MakeFieldDescriptor(const FieldDef& def, FieldDescriptorBytes descriptor) {
  std::fill(descriptor.begin(), descriptor.end(), std::uint8_t{0});
  std::string_view name(def.name);
  name = name.substr(0, kFieldNameLength);
  const std::size_t lastKept = name.find_last_not_of(' ');
  name = lastKept == std::string_view::npos ? std::string_view{} : name.substr(0, lastKept + 1);
  std::copy(name.begin(), name.end(), descriptor.begin());
  descriptor[kTypeAt] = static_cast<std::uint8_t>(def.type);
  descriptor[kLengthAt] = static_cast<std::uint8_t>(def.length);
  descriptor[kDecimalsAt] = static_cast<std::uint8_t>(def.decimals);
  descriptor[kAreaFlagAt] = 1;
}

FieldDef DecodeFieldDescriptor(ConstFieldDescriptorBytes descriptor) {
  FieldDef def;
  def.name.assign(descriptor.begin(), descriptor.begin() + kFieldNameLength);
  def.type = static_cast<char>(descriptor[kTypeAt]);
  def.length = descriptor[kLengthAt];
  def.decimals = descriptor[kDecimalsAt];
  return def;
}

StatusCode FileOffset(std::int64_t position, std::int32_t& offset) {
  if (position < 0 || position > kLargestFileOffset) return Status::OffsetOutOfRange;
  offset = static_cast<std::int32_t>(position);
  return 0;
}

StatusCode RecordOffset(std::int64_t recordsStart, std::int64_t recordLength, std::int64_t n,
                        std::int32_t& offset) {
  if (!InFileRange(recordsStart) || !InFileRange(recordLength) || !InFileRange(n - 1)) {
    return Status::OffsetOutOfRange;
  }
  const std::int64_t start = recordsStart + (n - 1) * recordLength;
  if (start + recordLength > kLargestFileOffset) return Status::OffsetOutOfRange;
  return FileOffset(start, offset);
}

StatusCode EndOfFileOffset(std::int64_t recordsStart, std::int64_t recordLength,
                           std::int64_t recordCount, std::int32_t& offset) {
  if (!InFileRange(recordsStart) || !InFileRange(recordLength) || !InFileRange(recordCount)) {
    return Status::OffsetOutOfRange;
  }
  return FileOffset(recordsStart + recordCount * recordLength, offset);
}

}  // namespace korval::detail
