// Records as CSV rows.
#include <string>
#include <string_view>

#include "field_text.h"
#include "record_output.h"

namespace korval::cli {
namespace {

// Only values containing a comma, quote, CR or LF are quoted, with inner quotes doubled: a"b
// becomes "a""b".
void AppendCsvValue(std::string& out, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += value;
    return;
  }
  out += '"';
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

class CsvOutput : public RecordOutput {
 public:
  CsvOutput(const OutputLayout& layout, std::FILE* stream) : layout_(layout), stream_(stream) {}

  void Begin() override {
    line_.clear();
    if (layout_.showDeleteMark) line_ += kDeletedColumn;
    for (const Field& field : layout_.fields) {
      // Comparing element addresses finds the first field. Every field gets a comma before it
      // except the first one, when no delete column leads the row.
      if (&field != &layout_.fields.front() || layout_.showDeleteMark) line_ += ',';
      AppendCsvValue(line_, field.name);
    }
    Finish();
  }

  // The record number is not written to CSV.
  void Write(RecordNumber, std::span<const std::uint8_t> record) override {
    line_.clear();
    // The delete column holds '*' for deleted records and is left empty otherwise.
    if (layout_.showDeleteMark && IsDeleted(record)) line_ += '*';
    for (const Field& field : layout_.fields) {
      if (&field != &layout_.fields.front() || layout_.showDeleteMark) line_ += ',';
      value_.clear();
      AppendFieldText(value_, field, record);
      AppendCsvValue(line_, value_);
    }
    Finish();
  }

 private:
  void Finish() {
    // Every row, the header included, ends with CR LF.
    line_ += "\r\n";
    std::fwrite(line_.data(), 1, line_.size(), stream_);
  }

  OutputLayout layout_;
  std::FILE* stream_;
  std::string line_;
  std::string value_;
};

}  // namespace

std::unique_ptr<RecordOutput> MakeCsvOutput(const OutputLayout& layout, std::FILE* stream) {
  return std::make_unique<CsvOutput>(layout, stream);
}

}  // namespace korval::cli
