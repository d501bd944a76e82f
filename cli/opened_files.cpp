#include "opened_files.h"

#include "tool_error.h"

namespace korval::cli {
namespace {

constexpr std::int16_t kHighestIndexSlot = kMaxIndexes + 1;
// The command's tables, the packed copy and the slot that pack takes for it.
constexpr std::int16_t kHighestTableSlot = 3;
constexpr std::int16_t kFieldsPerTable = 256;
// DOS open modes: read-only or read/write, both sharing with other readers.
constexpr std::int16_t kReadOnlyMode = 0x40;
constexpr std::int16_t kReadWriteMode = 0x42;

std::int16_t OpenMode(Access access) {
  return access == Access::kReadOnly ? kReadOnlyMode : kReadWriteMode;
}

// Statuses with which OpenTable refuses a file whose header is not one.
bool MeansNotATable(StatusCode status) {
  return status == Status::FieldCountOutOfRange || status == Status::RecordLengthOutOfRange ||
         status == Status::ShortTransfer;
}

// The fields with their places in the record, which must add up to the
// record length: anything else is no table of this layout.
std::vector<FieldInfo> ReadFields(TableHandle handle, const std::string& path) {
  TableInfo info;
  std::int16_t noDetails = 99;
  Require(GetTableInfo(handle, info, noDetails), path, "reading the table's fields");
  std::vector<FieldInfo> fields;
  int offset = 1;
  for (std::int16_t n = 1; n <= info.fieldCount; ++n) {
    FieldDef def;
    Require(GetFieldDef(handle, n, def), path, "reading field " + std::to_string(n));
    FieldInfo field;
    field.name = def.name.substr(0, def.name.find('\0'));
    field.type = def.type;
    field.length = def.length;
    field.decimals = def.decimals;
    field.offset = offset;
    offset += def.length;
    fields.push_back(field);
  }
  if (offset != info.recordLength) {
    throw ToolError(path, "opening the table",
                    "not a dBASE table: its fields take " + std::to_string(offset) +
                        " bytes of a record but its records are " +
                        std::to_string(info.recordLength) + " bytes long");
  }
  return fields;
}

}  // namespace

void StartLibrary() {
  const StatusCode status = InitLibrary(kHighestIndexSlot, kHighestTableSlot, kFieldsPerTable);
  if (status != 0 && status != Status::AlreadyInitialised) {
    throw ToolError("korval", "starting the library", StatusReason(status));
  }
}

ClosingHandle::~ClosingHandle() {
  try {
    Close();
  } catch (const ToolError&) {
    // Only reached on the way out of a failure, which is the one reported.
  }
}

void ClosingHandle::Hold(std::int16_t handle, const std::string& path, Access access) {
  handle_ = handle;
  path_ = path;
  access_ = access;
}

void ClosingHandle::Close() {
  if (handle_ < 0) return;
  const StatusCode closed = close_(handle_);
  handle_ = -1;
  if (access_ == Access::kReadWrite) Require(closed, path_, action_);
}

OpenedTable::OpenedTable(const std::string& path, Access access) : path_(path) {
  const TableHandle handle = AllocTableSlot();
  if (handle < 0) throw ToolError(path, "opening the table", StatusReason(Status::TooManyFiles));
  const StatusCode opened = OpenTable(path, handle, OpenMode(access));
  if (MeansNotATable(opened)) {
    throw ToolError(path, "opening the table", "not a dBASE table: " + StatusReason(opened));
  }
  Require(opened, path, "opening the table");
  handle_.Hold(handle, path, access);
  Require(GetTableHeader(handle, header_), path, "reading the table's header");
  fields_ = ReadFields(handle, path_);
}

RecordNumber OpenedTable::RecordCount() const {
  TableInfo info;
  std::int16_t noDetails = 99;
  Require(GetTableInfo(handle(), info, noDetails), path_, "reading the record count");
  return info.recordCount;
}

FileHandle OpenedTable::FileHandleOfTable() const {
  TableInfo info;
  std::int16_t noDetails = 99;
  Require(GetTableInfo(handle(), info, noDetails), path_, "reading the table");
  return info.fileHandle;
}

OpenedIndex::OpenedIndex(const std::string& path, const OpenedTable& table, Access access)
    : path_(path) {
  const IndexHandle handle = AllocIndexSlot();
  if (handle < 0) throw ToolError(path, "opening the index", StatusReason(Status::TooManyFiles));
  const StatusCode opened = OpenIndex(path, handle, table.handle(), OpenMode(access));
  if (opened == Status::KeyExpressionRejected) {
    // The slot stays open after this failure and must be closed.
    std::string expression;
    GetKeyExpression(handle, expression);
    CloseIndex(handle);
    throw ToolError(path, "opening the index",
                    "its key expression " + expression + " does not fit the fields of " +
                        table.path() + ": " + StatusReason(opened));
  }
  Require(opened, path, "opening the index");
  handle_.Hold(handle, path, access);
  std::int16_t keyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle file = 0;
  CheckIndexHandle(handle, keyLength, keyCount, file);
  keyLength_ = keyLength;
}

std::int32_t OpenedIndex::KeyCount() const {
  std::int16_t keyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle file = 0;
  Require(CheckIndexHandle(handle(), keyLength, keyCount, file), path_, "reading the key count");
  return keyCount;
}

std::string OpenedIndex::Expression() const {
  std::string expression;
  Require(GetKeyExpression(handle(), expression), path_, "reading the key expression");
  return expression;
}

IndexHeaderInfo OpenedIndex::Header() const {
  IndexHeaderInfo info;
  Require(GetIndexHeader(handle(), info), path_, "reading the index header");
  return info;
}

void ReadRecords(const OpenedTable& table, RecordNumber first, RecordNumber count,
                 std::span<std::uint8_t> buffer) {
  const std::uint64_t length = static_cast<std::uint64_t>(table.recordLength());
  const std::uint64_t start = static_cast<std::uint64_t>(table.header().headerLength) +
                              static_cast<std::uint64_t>(first - 1) * length;
  const std::uint64_t size = static_cast<std::uint64_t>(count) * length;
  const std::string action = count == 1 ? "reading record " + std::to_string(first)
                                        : "reading records " + std::to_string(first) + " to " +
                                              std::to_string(first + count - 1);
  // Offsets are 32 bits; the highest one stands for "the current position".
  if (start + size >= 0xFFFFFFFFu) Require(Status::OffsetOutOfRange, table.path(), action);
  Require(ReadBlock(table.FileHandleOfTable(), static_cast<std::int32_t>(start),
                    buffer.first(static_cast<std::size_t>(size))),
          table.path(), action);
}

}  // namespace korval::cli
