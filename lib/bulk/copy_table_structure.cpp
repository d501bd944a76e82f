// CopyTableStructure: a new data file holding the source table's header
// (version, date, field descriptors, terminator and whatever further header
// bytes the source carries) with a record count of 0, and the end-of-file
// byte. Only the header's own bytes need to be in the source file, so a
// table shorter than one 512-byte block copies as well as a longer one.
#include <algorithm>
#include <array>

#include "bulk/bulk_resources.h"
#include "foundation/byte_codec.h"
#include "table/data_file_layout.h"

namespace korval {
namespace {

constexpr std::int32_t kBlockSize = 512;
constexpr std::size_t kRecordCountOffset = 4;
constexpr std::size_t kHeaderLengthOffset = 8;

// Copies the header of length headerLength from source to target; the
// first block, already read and changed, is in block.
StatusCode CopyHeader(FileHandle source, FileHandle target, std::int32_t headerLength,
                      std::array<std::uint8_t, kBlockSize>& block) {
  const std::int32_t firstPart = std::min(headerLength, kBlockSize);
  StatusCode status =
      WriteBlock(target, 0, std::span(block).first(static_cast<std::size_t>(firstPart)));
  for (std::int32_t at = kBlockSize; status == 0 && at < headerLength; at += kBlockSize) {
    const auto part =
        std::span(block).first(static_cast<std::size_t>(std::min(kBlockSize, headerLength - at)));
    status = ReadBlock(source, at, part);
    if (status == 0) status = WriteBlock(target, at, part);
  }
  return status;
}

StatusCode CopyStructure(FileHandle source, FileHandle target) {
  std::array<std::uint8_t, kBlockSize> block{};
  // The 32-byte table header tells how long the whole header is.
  StatusCode status = ReadBlock(source, 0, std::span(block).first(detail::kTableHeaderSize));
  if (status != 0) return status;
  const std::int32_t headerLength = detail::DecodeU16(&block[kHeaderLengthOffset]);
  if (headerLength > detail::kTableHeaderSize) {
    const auto rest = std::span(block).subspan(
        detail::kTableHeaderSize,
        static_cast<std::size_t>(std::min(headerLength, kBlockSize) - detail::kTableHeaderSize));
    status = ReadBlock(source, detail::kTableHeaderSize, rest);
    if (status != 0) return status;
  }
  detail::EncodeU32(&block[kRecordCountOffset], 0);
  status = CopyHeader(source, target, headerLength, block);
  if (status != 0) return status;
  const std::array<std::uint8_t, 1> endOfFile = {detail::kEndOfFileByte};
  return WriteBlock(target, headerLength, endOfFile);
}

}  // namespace

StatusCode CopyTableStructure(TableHandle table, std::string_view newDataName) {
  TableInfo info;
  std::int16_t detailFlag = 99;
  const StatusCode checked = GetTableInfo(table, info, detailFlag);
  if (checked != 0) return checked;
  const std::string name = detail::WithNul(newDataName);
  const StatusCode created = CreateNewFile(name, 0);
  if (created != 0) return created;
  detail::OwnFile target;
  StatusCode status = target.Open(name);
  if (status != 0) return status;
  status = CopyStructure(info.fileHandle, target.handle());
  detail::KeepFirstFailure(status, target.Close());
  return status;
}

}  // namespace korval
