// The data file in the dBASE III layout: the one place that knows where every
// byte of a table's file lives. With n fields, record length L and record
// count N:
//
//   Offset            Size     Content
//   0                 32       table header
//   32                32 x n   field descriptors, field 1 first
//   32 + 32n          1        terminator 0x0D
//   33 + 32n          L x N    records 1..N back to back
//   33 + 32n + L x N  1        end-of-file byte 0x1A (written at create and close)
//
// Table header (32 bytes; multi-byte numbers little-endian):
//
//   Offset  Size  Content
//   0       1     version, 3
//   1       1     year of the last update minus 1900 (2024 is 124)
//   2       1     month of the last update, 1..12
//   3       1     day of the last update, 1..31
//   4       4     record count N, unsigned
//   8       2     header length H = 32n + 33: where record 1 starts
//   10      2     record length L = 1 + the sum of the field lengths
//   12      20    zero
//
// Field descriptor (32 bytes):
//
//   Offset  Size  Content
//   0       11    name without trailing blanks, NUL-padded (10 characters at most)
//   11      1     type letter, as the caller gave it
//   12      4     zero
//   16      1     field length, 0..255
//   17      1     decimal count, 0..255
//   18      2     zero
//   20      1     1
//   21      11    zero
//
// Files written by other tools may reserve further bytes between the
// terminator and record 1: records start at H as stored, and the fields are
// the descriptors before the terminator.
//
// Record (L bytes): a delete flag ("*" marks a deleted record, any other byte
// a live one), then the fields in descriptor order without separators.
// Record r starts at H + (r - 1) x L. The file is never truncated: bytes
// beyond the end-of-file byte stay where they are.
#ifndef KORVAL_TABLE_DATA_FILE_LAYOUT_H
#define KORVAL_TABLE_DATA_FILE_LAYOUT_H

#include <array>
#include <cstdint>
#include <span>

#include "foundation/host.h"
#include "foundation/library_state.h"
#include "korval.h"

namespace korval::detail {

inline constexpr std::uint8_t kDataFileVersion = 3;
inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFileByte = 0x1A;
inline constexpr std::uint8_t kDeletedFlag = '*';
inline constexpr std::uint8_t kLiveFlag = ' ';
inline constexpr int kFieldNameBytes = 11;
inline constexpr int kFieldNameLength = 10;
inline constexpr int kMaxFieldLength = 255;
// Record lengths are signed 16-bit numbers in all record arithmetic.
inline constexpr int kMaxRecordLength = 32767;
// Index entries hold 24-bit record numbers; larger ones cannot be read back.
inline constexpr std::int32_t kMaxReadableRecord = 16777215;

using TableHeaderBytes = std::array<std::uint8_t, kTableHeaderSize>;
using FieldDescriptorBytes = std::span<std::uint8_t, kFieldDescriptorSize>;
using ConstFieldDescriptorBytes = std::span<const std::uint8_t, kFieldDescriptorSize>;

// The first 12 bytes of a table header, decoded.
struct TableHeaderFields {
  std::uint8_t version = kDataFileVersion;
  std::uint8_t updateYear = 0;
  std::uint8_t updateMonth = 0;
  std::uint8_t updateDay = 0;
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
};

TableHeaderFields DecodeTableHeader(const TableHeaderBytes& bytes);
// Writes bytes 0..11; the reserved bytes 12..31 are left as they are.
void EncodeTableHeader(const TableHeaderFields& fields, TableHeaderBytes& bytes);
// Sets the three date bytes (years since 1900, month, day).
void StampUpdateDate(TableHeaderBytes& bytes, const HostDate& date);

// The field count a header declares: (H - 33) / 32, truncated toward zero,
// so a header length below 65 declares 0 fields or fewer.
int DeclaredFieldCount(std::uint16_t headerLength);
// H for a table of fieldCount fields.
std::uint16_t HeaderLengthFor(int fieldCount);
// 0 when a header read from a file can describe a table: 243 when it
// declares fewer than 1 field or more than 256; 244 when its record length
// is 0 or above 32767.
StatusCode CheckTableShape(const TableHeaderFields& header);
// The fields a header's descriptor area holds: the descriptors before the
// first one that begins with the terminator 0x0D. Other dBASE variants
// reserve room after the terminator, so the header length can declare more
// descriptors than there are; without a terminator every whole descriptor
// in the area counts.
int FieldsBeforeTerminator(std::span<const std::uint8_t> descriptorArea);
// The whole records of recordLength bytes that a file of fileSize bytes
// holds after a header of headerLength bytes.
std::int64_t RecordsHeld(std::int64_t fileSize, std::int64_t headerLength,
                         std::int64_t recordLength);

// One descriptor from a caller's field definition. Only the first 10
// characters of the name count; trailing blanks are dropped and the rest of
// the 11 name bytes are NUL. Length and decimals must already be in 0..255.
void MakeFieldDescriptor(const FieldDef& def, FieldDescriptorBytes descriptor);
// The definition a descriptor holds: the first 10 name bytes as stored (NUL
// padding included), the type letter, the length and the decimal count.
FieldDef DecodeFieldDescriptor(ConstFieldDescriptorBytes descriptor);

// The file layer takes signed 32-bit offsets, and -1 there means "at the
// current position". A byte position is usable when it lies in 0..2^31-1;
// anything else is 247.
StatusCode FileOffset(std::int64_t position, std::int32_t& offset);
// The offset of record n (from 1) of a table whose records start at
// recordsStart: recordsStart + (n - 1) x recordLength, computed in 64 bits.
// 247 unless the record's first byte and the position just after its last
// byte both fit a file offset. The table operations pass the stored header
// length as recordsStart; the bulk operations may pass 33 + 32 x field count.
StatusCode RecordOffset(std::int64_t recordsStart, std::int64_t recordLength, std::int64_t n,
                        std::int32_t& offset);
// Where the end-of-file byte goes after recordCount records:
// recordsStart + recordCount x recordLength, computed in 64 bits; 247 when
// that does not fit a file offset.
StatusCode EndOfFileOffset(std::int64_t recordsStart, std::int64_t recordLength,
                           std::int64_t recordCount, std::int32_t& offset);

}  // namespace korval::detail

#endif
