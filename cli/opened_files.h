// Tables and indexes opened for one command and closed again when they go
// out of scope, with what the commands need to know about them.
#ifndef KORVAL_CLI_OPENED_FILES_H
#define KORVAL_CLI_OPENED_FILES_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korval.h"

namespace korval::cli {

// Read-only files are never written: their close does not rewrite the
// header, so looking at a table leaves its date and bytes as they were.
enum class Access { kReadOnly, kReadWrite };

// Starts the library with room for any table a data file can describe (256
// fields) and for the indexes one command opens at once.
void StartLibrary();
// The most indexes one command can name.
inline constexpr int kMaxIndexes = 30;

struct FieldInfo {
  std::string name;  // as stored, up to the first NUL
  char type = 'C';
  int length = 0;
  int decimals = 0;
  int offset = 0;  // first byte within the record image; byte 0 is the delete flag
};

class OpenedTable {
 public:
  OpenedTable(const std::string& path, Access access);
  ~OpenedTable();
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;

  // Closes the table; a read-write table writes its header and reports a
  // failure to do so.
  void Close();

  TableHandle handle() const { return handle_; }
  const std::string& path() const { return path_; }
  const TableHeaderInfo& header() const { return header_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  int recordLength() const { return header_.recordLength; }
  // The record count now, appends included.
  RecordNumber RecordCount() const;
  FileHandle FileHandleOfTable() const;

 private:
  std::string path_;
  Access access_;
  TableHandle handle_ = -1;
  TableHeaderInfo header_;
  std::vector<FieldInfo> fields_;
};

class OpenedIndex {
 public:
  OpenedIndex(const std::string& path, const OpenedTable& table, Access access);
  ~OpenedIndex();
  OpenedIndex(const OpenedIndex&) = delete;
  OpenedIndex& operator=(const OpenedIndex&) = delete;

  void Close();

  IndexHandle handle() const { return handle_; }
  const std::string& path() const { return path_; }
  // The user key length: the stored key length without the duplicate suffix.
  int keyLength() const { return keyLength_; }
  std::int32_t KeyCount() const;
  std::string Expression() const;
  IndexHeaderInfo Header() const;

 private:
  std::string path_;
  Access access_;
  IndexHandle handle_ = -1;
  int keyLength_ = 0;
};

// Reads records first..first + count - 1 of an open table in one transfer
// into buffer (count whole records).
void ReadRecords(const OpenedTable& table, RecordNumber first, RecordNumber count,
                 std::span<std::uint8_t> buffer);

}  // namespace korval::cli

#endif
