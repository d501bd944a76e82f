// The rows of a CSV file (RFC 4180), read by libcsv in strict mode. Values
// keep their blanks; a byte order mark before the first value is dropped.
#ifndef KORVAL_CLI_CSV_ROWS_H
#define KORVAL_CLI_CSV_ROWS_H

#include <csv.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace korval::cli {

class CsvRows {
 public:
  explicit CsvRows(const std::string& path);
  ~CsvRows();
  CsvRows(const CsvRows&) = delete;
  CsvRows& operator=(const CsvRows&) = delete;

  // The next row into row; false at the end of the file.
  bool Next(std::vector<std::string>& row);
  // The number of the row Next gave last, 1 for the first row of the file.
  std::int64_t rowNumber() const { return rowNumber_; }

 private:
  static void EndOfValue(void* value, std::size_t size, void* self);
  static void EndOfRow(int terminator, void* self);
  void Fill();

  std::string path_;
  std::FILE* file_ = nullptr;
  csv_parser parser_{};
  bool finished_ = false;
  std::vector<std::string> building_;
  std::deque<std::vector<std::string>> ready_;
  std::int64_t rowNumber_ = 0;
};

}  // namespace korval::cli

#endif
