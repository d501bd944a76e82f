/*
 * Opens tables and indexes through the C++ layer and turns the layer's errors into ToolErrors that
 * name the file and the action. A table whose header or field definitions do not fit its records
 * gets "not a dBASE table" wording instead of the bare status. HeaderOf and ReadRecords go below
 * the C++ layer to handle-level calls: the header comes from GetTableHeader, and records come in
 * one block read from the file handle that GetTableInfo reports, at headerLength plus (first - 1)
 * record lengths.
 */
#include "opened_files.h"

#include "tool_error.h"

namespace korval::cli {
namespace {

constexpr char kOpeningTheTable[] = "opening the table";

// Statuses with which a table is refused for a header that is none.
bool MeansNotATable(StatusCode status) {
  // Only these four statuses get the "not a dBASE table" wording; every other status keeps the
  // layer's own reason.
  return status == Status::FieldCountOutOfRange || status == Status::RecordLengthOutOfRange ||
         status == Status::ShortTransfer || status == Status::FieldDefinitionOutOfRange;
}

[[noreturn]] void NotATable(const std::string& path, std::size_t fieldBytes,
                            std::size_t recordLength) {
  throw ToolError(path, kOpeningTheTable,
                  "not a dBASE table: its fields take " + std::to_string(fieldBytes) +
                      " bytes of a record but its records are " + std::to_string(recordLength) +
                      " bytes long");
}

}  // namespace

Table OpenTableToRead(Library& library, const std::string& path) {
  try {
    Table table = Table::open(library, path, OpenMode::ReadOnly);
    // For example, fields of 10 and 8 bytes need a record length of exactly 19; a table that opens
    // but fails this is refused here.
    std::size_t fieldBytes = 1;  // the delete mark
    for (const Field& field : table.fields()) fieldBytes += static_cast<std::size_t>(field.length);
    if (fieldBytes != table.record_length()) NotATable(path, fieldBytes, table.record_length());
    return table;
  } catch (const Error& error) {
    if (!MeansNotATable(error.status())) throw ToolError(path, kOpeningTheTable, Reason(error));
    // The layer says how the fields overrun the records where they do.
    throw ToolError(path, kOpeningTheTable,
                    "not a dBASE table: " + (error.status() == Status::FieldDefinitionOutOfRange
                                                 ? error.detail()
                                                 : StatusReason(error.status())));
  }
}

Index OpenIndexOf(Table& table, const std::string& path) {
  try {
    return Index::open(table, path);
  } catch (const Error& error) {
    // For an expression that does not fit the table, the detail names both.
    const bool expressionRejected = error.status() == Status::KeyExpressionRejected;
    throw ToolError(path, "opening the index",
                    expressionRejected && !error.detail().empty()
                        ? error.detail() + ": " + StatusReason(error.status())
                        : Reason(error));
  }
}

TableHeaderInfo HeaderOf(const Table& table) {
  TableHeaderInfo header;
  Require(GetTableHeader(table.handle(), header), table.path(), "reading the table's header");
  return header;
}

void ReadRecords(const Table& table, const TableHeaderInfo& header, RecordNumber first,
                 RecordNumber count, std::span<std::uint8_t> buffer) {
  const std::uint64_t length = table.record_length();
  // Computed in 64 bits so the range check below sees the true end. For example, a header of 1000
  // bytes, records of 100 and first 3 give start 1200; count 5 gives size 500.
  const std::uint64_t start = static_cast<std::uint64_t>(header.headerLength) +
                              static_cast<std::uint64_t>(first - 1) * length;
  const std::uint64_t size = static_cast<std::uint64_t>(count) * length;
  const std::string action = count == 1 ? "reading record " + std::to_string(first)
                                        : "reading records " + std::to_string(first) + " to " +
                                              std::to_string(first + count - 1);
  // Offsets are 32 bits; the highest one stands for "the current position".
  if (start + size >= 0xFFFFFFFFu) Require(Status::OffsetOutOfRange, table.path(), action);
  TableInfo info;
  std::int16_t noDetails = 99;
  Require(GetTableInfo(table.handle(), info, noDetails), table.path(), action);
  // The buffer must hold at least count whole records, since first(size) takes that many bytes of
  // it.
  Require(ReadBlock(info.fileHandle, static_cast<std::int32_t>(start),
                    buffer.first(static_cast<std::size_t>(size))),
          table.path(), action);
}

}  // namespace korval::cli
