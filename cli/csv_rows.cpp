/*
 * Reads a CSV file one row at a time. Next takes rows from the ready_ queue and calls Fill, which
 * feeds 64 kB chunks to libcsv in strict mode, whenever that queue is empty. The parser's
 * callbacks collect values in building_ and move each finished row into ready_. At end of file,
 * csv_fini delivers a last row that has no line ending.
 */
#include "csv_rows.h"

#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace korval::cli {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// libcsv trims blanks around unquoted values unless told that none are.
int NoBlanks(unsigned char) { return 0; }

}  // namespace

CsvRows::CsvRows(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw ToolError(path, "opening the CSV file", std::strerror(errno));
  // The file is closed before throwing, since the destructor does not run when a constructor
  // throws.
  if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    std::fclose(file_);
    throw ToolError(path, "reading the CSV file", "out of memory");
  }
  csv_set_space_func(&parser_, NoBlanks);
}

CsvRows::~CsvRows() {
  csv_free(&parser_);
  std::fclose(file_);
}

void CsvRows::EndOfValue(void* value, std::size_t size, void* self) {
  auto& rows = *static_cast<CsvRows*>(self);
  rows.building_.emplace_back(static_cast<const char*>(value), size);
}

void CsvRows::EndOfRow(int, void* self) {
  auto& rows = *static_cast<CsvRows*>(self);
  // Clearing after the move leaves building_ empty for the next row.
  rows.ready_.push_back(std::move(rows.building_));
  rows.building_.clear();
}

// Parses the next chunk of the file. The callbacks only collect rows, so
// that nothing is thrown through the C library.
void CsvRows::Fill() {
  char chunk[kChunk];
  const std::size_t got = std::fread(chunk, 1, sizeof chunk, file_);
  if (std::ferror(file_) != 0) {
    throw ToolError(path_, "reading the CSV file", std::strerror(errno));
  }
  if (got == 0) {
    finished_ = true;
    // finished_ is set first, so Next stops calling Fill once the end has been reached.
    if (csv_fini(&parser_, EndOfValue, EndOfRow, this) != 0) {
      throw ToolError(path_, "reading the CSV file at its end", csv_strerror(csv_error(&parser_)));
    }
    return;
  }
  // csv_parse returns the bytes it consumed, and fewer than got means an error. The row reported
  // counts rows already returned plus those queued: with 10 returned and 3 queued, it names row
  // 14.
  if (csv_parse(&parser_, chunk, got, EndOfValue, EndOfRow, this) != got) {
    throw ToolError(path_,
                    "reading row " +
                        std::to_string(rowNumber_ + static_cast<std::int64_t>(ready_.size()) + 1) +
                        " of the CSV file",
                    csv_strerror(csv_error(&parser_)));
  }
}

bool CsvRows::Next(std::vector<std::string>& row) {
  while (ready_.empty() && !finished_) Fill();
  if (ready_.empty()) return false;
  row = std::move(ready_.front());
  ready_.pop_front();
  // Only the first value of the first row has a leading byte order mark removed.
  if (++rowNumber_ == 1 && !row.empty() && row[0].starts_with(kByteOrderMark)) {
    row[0].erase(0, std::strlen(kByteOrderMark));
  }
  return true;
}

}  // namespace korval::cli
