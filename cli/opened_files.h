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

// A table or index handle, closed once: by Close, which reports a failed
// close of a file opened for writing, or at the end of its scope, where the
// failure that ends the command early is the one reported. A read-only
// file's close cannot write its header, and that is no failure.
class ClosingHandle {
 public:
  using Closer = StatusCode (*)(std::int16_t);
  ClosingHandle(Closer close, const char* action) : close_(close), action_(action) {}
  ~ClosingHandle();
  ClosingHandle(const ClosingHandle&) = delete;
  ClosingHandle& operator=(const ClosingHandle&) = delete;

  void Hold(std::int16_t handle, const std::string& path, Access access);
  void Close();
  std::int16_t get() const { return handle_; }

 private:
  Closer close_;
  const char* action_;
  std::int16_t handle_ = -1;
  std::string path_;
  Access access_ = Access::kReadOnly;
};

class OpenedTable {
 public:
  OpenedTable(const std::string& path, Access access);

  // Closes the table; a read-write table writes its header here.
  void Close() { handle_.Close(); }

  TableHandle handle() const { return handle_.get(); }
  const std::string& path() const { return path_; }
  const TableHeaderInfo& header() const { return header_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  int recordLength() const { return header_.recordLength; }
  // The record count now, appends included.
  RecordNumber RecordCount() const;
  FileHandle FileHandleOfTable() const;

 private:
  std::string path_;
  ClosingHandle handle_{CloseTable, "closing the table"};
  TableHeaderInfo header_;
  std::vector<FieldInfo> fields_;
};

class OpenedIndex {
 public:
  OpenedIndex(const std::string& path, const OpenedTable& table, Access access);

  void Close() { handle_.Close(); }

  IndexHandle handle() const { return handle_.get(); }
  const std::string& path() const { return path_; }
  // The user key length: the stored key length without the duplicate suffix.
  int keyLength() const { return keyLength_; }
  std::int32_t KeyCount() const;
  std::string Expression() const;
  IndexHeaderInfo Header() const;

 private:
  std::string path_;
  ClosingHandle handle_{CloseIndex, "closing the index"};
  int keyLength_ = 0;
};

// Reads records first..first + count - 1 of an open table in one transfer
// into buffer (count whole records).
void ReadRecords(const OpenedTable& table, RecordNumber first, RecordNumber count,
                 std::span<std::uint8_t> buffer);

}  // namespace korval::cli

#endif
