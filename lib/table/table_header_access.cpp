// What a caller can learn about an open table, and the caller's view of its
// header image. These work on the slot's image only; the file is not read.
#include <string>

#include "table/data_file_layout.h"
#include "table/table_file_io.h"

namespace korval {
namespace {

constexpr std::int16_t kNoDetails = 99;

// A date part in two digits at least: 5 reads "05".
std::string TwoDigits(std::uint8_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 1, '0');
  return text;
}

}  // namespace

StatusCode GetTableInfo(TableHandle handle, TableInfo& info, std::int16_t& detailFlag) {
  detail::TableSlot* slot = nullptr;
  const StatusCode checked = detail::OpenTableRow(handle, slot);
  if (checked != 0) return checked;
  const detail::TableHeaderFields header = detail::DecodeTableHeader(slot->header);
  info.recordLength = static_cast<std::int16_t>(header.recordLength);
  info.recordCount = static_cast<std::int32_t>(header.recordCount);
  info.fileHandle = slot->dosHandle;
  info.fieldCount = static_cast<std::int16_t>(detail::FieldCount(*slot));
  if (detailFlag != kNoDetails) {
    // The year byte counts from 1900; the text shows its last two digits.
    info.updateDate = TwoDigits(header.updateMonth) + "/" + TwoDigits(header.updateDay) + "/" +
                      TwoDigits(static_cast<std::uint8_t>(header.updateYear % 100));
    detailFlag = header.version;
  }
  return 0;
}

StatusCode GetTableHeader(TableHandle handle, TableHeaderInfo& info) {
  detail::TableSlot* slot = nullptr;
  const StatusCode checked = detail::OpenTableRow(handle, slot);
  if (checked != 0) return checked;
  const detail::TableHeaderFields header = detail::DecodeTableHeader(slot->header);
  info.version = static_cast<char>(header.version);
  info.updateYear = static_cast<char>(header.updateYear);
  info.updateMonth = static_cast<char>(header.updateMonth);
  info.updateDay = static_cast<char>(header.updateDay);
  info.recordCount = static_cast<std::int32_t>(header.recordCount);
  info.headerLength = static_cast<std::int16_t>(header.headerLength);
  info.recordLength = static_cast<std::int16_t>(header.recordLength);
  return 0;
}

StatusCode SetTableHeader(TableHandle handle, const TableHeaderInfo& info) {
  detail::TableSlot* slot = nullptr;
  const StatusCode checked = detail::OpenTableRow(handle, slot);
  if (checked != 0) return checked;
  detail::TableHeaderFields header;
  header.version = static_cast<std::uint8_t>(info.version);
  header.updateYear = static_cast<std::uint8_t>(info.updateYear);
  header.updateMonth = static_cast<std::uint8_t>(info.updateMonth);
  header.updateDay = static_cast<std::uint8_t>(info.updateDay);
  header.recordCount = static_cast<std::uint32_t>(info.recordCount);
  header.headerLength = static_cast<std::uint16_t>(info.headerLength);
  header.recordLength = static_cast<std::uint16_t>(info.recordLength);
  slot->header.fill(0);
  detail::EncodeTableHeader(header, slot->header);
  return 0;
}

}  // namespace korval
