// Tables and indexes opened for one command through the C++ layer, with the
// tool's words for what goes wrong, and records read in batches.
#ifndef KORVAL_CLI_OPENED_FILES_H
#define KORVAL_CLI_OPENED_FILES_H

#include <cstdint>
#include <span>
#include <string>

#include "korval.hpp"

namespace korval::cli {

// The most indexes one command can name.
inline constexpr int kMaxIndexes = 30;
// Room for what one command opens at once: one table and its indexes.
inline constexpr Library::Limits kLibraryLimits{.tables = 1, .indexes = kMaxIndexes};

// Opens a table read-only: its close does not rewrite the header, so
// looking at a table leaves its date and bytes as they were. A file whose
// header or fields describe no records of this layout (the fields must fill
// the record exactly) is "not a dBASE table".
Table OpenTableToRead(Library& library, const std::string& path);

// Opens an index of table, read-only as the table is.
Index OpenIndexOf(Table& table, const std::string& path);

// The table's header as stored: version byte, date, counts and lengths.
TableHeaderInfo HeaderOf(const Table& table);

// Reads records first..first + count - 1 of table, whose header is header,
// in one transfer into buffer (count whole records).
void ReadRecords(const Table& table, const TableHeaderInfo& header, RecordNumber first,
                 RecordNumber count, std::span<std::uint8_t> buffer);

}  // namespace korval::cli

#endif
