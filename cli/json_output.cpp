// Records as JSON lines.
#include <string>

#include "field_text.h"
#include "record_output.h"

namespace korval::cli {
namespace {

// Writes one JSON object per record; Begin does nothing because JSON lines have no header row.
class JsonOutput : public RecordOutput {
 public:
  JsonOutput(const OutputLayout& layout, std::FILE* stream) : layout_(layout), stream_(stream) {
    // The keys never change: write each one, quoted and with its colon, once.
    for (const Field& field : layout_.fields) {
      std::string key;
      AppendJsonString(key, field.name);
      keys_.push_back(key + ":");
    }
  }

  void Begin() override {}

  // With the delete mark shown, every field gets a leading comma; without it, every field but the
  // first. For example, fields A and B with no mark give {"A":…,"B":…}.
  void Write(RecordNumber, std::span<const std::uint8_t> record) override {
    line_ = "{";
    if (layout_.showDeleteMark) {
      line_ += '"';
      line_ += kDeletedColumn;
      line_ += IsDeleted(record) ? "\":true" : "\":false";
    }
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      if (i > 0 || layout_.showDeleteMark) line_ += ',';
      line_ += keys_[i];
      // line_ and value_ are members reused for every record, so their storage is kept between
      // records.
      value_.clear();
      AppendFieldText(value_, layout_.fields[i], record);
      AppendJsonValue(line_, layout_.fields[i], value_);
    }
    line_ += "}\n";
    std::fwrite(line_.data(), 1, line_.size(), stream_);
  }

 private:
  OutputLayout layout_;
  std::FILE* stream_;
  std::vector<std::string> keys_;
  std::string line_;
  std::string value_;
};

}  // namespace

std::unique_ptr<RecordOutput> MakeJsonOutput(const OutputLayout& layout, std::FILE* stream) {
  return std::make_unique<JsonOutput>(layout, stream);
}

}  // namespace korval::cli
