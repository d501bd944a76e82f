// Creating a data file, and opening, flushing and closing a table in its
// slot. While a table is open the slot's header image is the authority; the
// file's header is written only at flush and close, so a process that stops
// without closing leaves the record count of the last flush or close there.
#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "table/data_file_layout.h"
#include "table/table_file_io.h"

namespace korval {
namespace {

using detail::TableSlot;

// Everything CreateTable refuses before it touches the disk.
StatusCode CheckNewTable(std::int16_t fieldCount, std::span<const FieldDef> fields,
                         std::uint16_t& recordLength) {
  const detail::LibraryState& state = detail::State();
  // The scratch row holds MaxFieldsPerTable descriptors; a definition list
  // shorter than the count would be read past its end.
  if (fieldCount < 1 || fieldCount > detail::kMaxFieldsInFile ||
      fieldCount > state.maxFieldsPerTable ||
      fieldCount > detail::DescriptorCapacity(state.scratchTable) ||
      static_cast<std::size_t>(fieldCount) > fields.size()) {
    return Status::FieldCountOutOfRange;
  }
  int length = 1;  // the delete flag
  for (const FieldDef& def : fields.first(static_cast<std::size_t>(fieldCount))) {
    if (def.length < 0 || def.length > detail::kMaxFieldLength || def.decimals < 0 ||
        def.decimals > detail::kMaxFieldLength) {
      return Status::FieldDefinitionOutOfRange;
    }
    length += def.length;
  }
  if (length > detail::kMaxRecordLength) return Status::RecordLengthOutOfRange;
  recordLength = static_cast<std::uint16_t>(length);
  return 0;
}

// Writes header, descriptors, terminator and end-of-file byte of a new table
// through the scratch row, stopping at the first failure.
StatusCode WriteNewTable(TableSlot& scratch, std::span<const FieldDef> fields,
                         std::uint16_t recordLength) {
  const int fieldCount = static_cast<int>(fields.size());
  for (int k = 0; k < fieldCount; ++k) {
    detail::MakeFieldDescriptor(
        fields[static_cast<std::size_t>(k)],
        detail::FieldDescriptorBytes(
            scratch.fields.data() + static_cast<std::ptrdiff_t>(k) * detail::kFieldDescriptorSize,
            detail::kFieldDescriptorSize));
  }
  scratch.header.fill(0);
  detail::TableHeaderFields header;
  header.headerLength = detail::HeaderLengthFor(fieldCount);
  header.recordLength = recordLength;
  detail::EncodeTableHeader(header, scratch.header);  // the date is stamped as it is written

  StatusCode status = detail::WriteTableHeader(scratch);
  if (status == 0) status = detail::WriteFieldDescriptors(scratch, fieldCount);
  if (status == 0) {
    const std::uint8_t endOfFile[] = {detail::kEndOfFileByte};
    status = WriteBlock(scratch.dosHandle, -1, endOfFile);  // -1: right after the terminator
  }
  return status;
}

// OpenFile can fail after it stored an open handle; such a handle is closed.
void CloseLeftoverHandle(FileHandle handle) {
  if (handle != 0) CloseFile(handle);
}

// Closes the slot's file and frees the slot; the close's status.
StatusCode ReleaseSlot(TableSlot& slot) {
  const StatusCode closed = CloseFile(slot.dosHandle);
  slot.dosHandle = 0;
  slot.inUse = 0;
  return closed;
}

// Reads and checks the header and descriptors of the file just opened into
// the slot; nothing reaches the slot's descriptor store before they passed.
StatusCode LoadTable(TableSlot& slot, std::int32_t fileSize) {
  StatusCode status = detail::ReadTableHeader(slot);
  if (status != 0) return status;
  detail::TableHeaderFields header = detail::DecodeTableHeader(slot.header);
  status = detail::CheckTableShape(header);
  if (status != 0) return status;

  const int declared = detail::DeclaredFieldCount(header.headerLength);
  // A negative fieldsPerTable gives slots without room for any field.
  const int capacity = std::max(
      0, std::min<int>(detail::State().maxFieldsPerTable, detail::DescriptorCapacity(slot)));
  // One descriptor past the capacity tells whether the fields fit.
  const int examined = std::min(declared, capacity + 1);
  std::array<std::uint8_t, detail::kMaxFieldsInFile * detail::kFieldDescriptorSize> area;
  const auto descriptors =
      std::span(area).first(static_cast<std::size_t>(examined) * detail::kFieldDescriptorSize);
  status = detail::ReadFieldDescriptors(slot, descriptors);
  if (status != 0) return status;
  const int fieldCount = detail::FieldsBeforeTerminator(descriptors);
  if (fieldCount < 1 || fieldCount > capacity) return Status::FieldCountOutOfRange;
  const auto loaded =
      descriptors.first(static_cast<std::size_t>(fieldCount) * detail::kFieldDescriptorSize);
  std::copy(loaded.begin(), loaded.end(), slot.fields.begin());
  slot.fieldsBeforeTerminator = static_cast<std::int16_t>(fieldCount < declared ? fieldCount : -1);

  // A record count that reaches past the end of the file (a damaged header)
  // is cut to the whole records the file holds, so that no append, flush or
  // close writes beyond them. A size of 2^31-1 may stand for a larger file
  // and cuts nothing.
  if (fileSize < std::numeric_limits<std::int32_t>::max()) {
    const std::int64_t held =
        detail::RecordsHeld(fileSize, header.headerLength, header.recordLength);
    if (header.recordCount > held) {
      header.recordCount = static_cast<std::uint32_t>(held);
      detail::EncodeTableHeader(header, slot.header);
    }
  }
  return 0;
}

}  // namespace

StatusCode CreateTable(std::string_view fileName, std::int16_t fieldCount,
                       std::span<const FieldDef> fields) {
  std::uint16_t recordLength = 0;
  const StatusCode refused = CheckNewTable(fieldCount, fields, recordLength);
  if (refused != 0) return refused;

  const std::string name = detail::WithNul(fileName);
  const StatusCode created = CreateNewFile(name, 0);
  if (created == Status::DosFileExists) return Status::FileAlreadyExists;
  if (created != 0) return created;

  FileHandle handle = 0;
  std::int32_t size = 0;
  const StatusCode opened = OpenFile(name, detail::OwnOpenMode(), handle, size);
  if (opened != 0) {
    CloseLeftoverHandle(handle);
    return opened;  // the empty file stays on disk
  }
  TableSlot& scratch = detail::State().scratchTable;
  scratch.dosHandle = handle;
  const StatusCode written =
      WriteNewTable(scratch, fields.first(static_cast<std::size_t>(fieldCount)), recordLength);
  const StatusCode closed = CloseFile(handle);
  scratch.dosHandle = 0;
  return written != 0 ? written : closed;
}

StatusCode OpenTable(std::string_view fileName, TableHandle handle, std::int16_t openMode) {
  detail::LibraryState& state = detail::State();
  if (!state.initialised) return Status::NotInitialised;
  TableSlot* slot = handle < 0 || handle > state.maxTableSlot ? nullptr : detail::TableRow(handle);
  if (slot == nullptr) return Status::HandleOutOfRange;
  if (slot->inUse != 0) return Status::SlotInUse;

  FileHandle fileHandle = 0;
  std::int32_t size = 0;
  const StatusCode opened = OpenFile(detail::WithNul(fileName), openMode, fileHandle, size);
  if (opened != 0) {
    CloseLeftoverHandle(fileHandle);
    return opened;
  }
  slot->dosHandle = fileHandle;
  slot->inUse = 1;
  const StatusCode loaded = LoadTable(*slot, size);
  // A table that failed to load is never left half-open: a later close would
  // write back a header that was never checked.
  if (loaded != 0) ReleaseSlot(*slot);
  return loaded;
}

StatusCode CloseTable(TableHandle handle) {
  TableSlot* slot = nullptr;
  const StatusCode checked = detail::OpenTableRow(handle, slot);
  if (checked != 0) return checked;

  StatusCode status = detail::WriteTableHeader(*slot);
  if (status == 0) {
    const detail::TableHeaderFields header = detail::DecodeTableHeader(slot->header);
    std::int32_t offset = 0;
    status = detail::EndOfFileOffset(header.headerLength, header.recordLength, header.recordCount,
                                     offset);
    if (status == 0) {
      const std::uint8_t endOfFile[] = {detail::kEndOfFileByte};
      status = WriteBlock(slot->dosHandle, offset, endOfFile);
    }
  }
  const StatusCode closed = ReleaseSlot(*slot);
  return status != 0 ? status : closed;
}

StatusCode FlushTable(TableHandle handle, std::int16_t force) {
  TableSlot* slot = nullptr;
  const StatusCode checked = detail::OpenTableRow(handle, slot);
  if (checked != 0) return checked;
  const StatusCode written = detail::WriteTableHeader(*slot);
  if (written != 0) return written;
  return CommitFile(slot->dosHandle, force);
}

}  // namespace korval
