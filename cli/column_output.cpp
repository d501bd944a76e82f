// Records as aligned columns under a header, for reading on a terminal:
// the record number, the delete mark, then each field, numbers
// right-aligned. Control characters show as "?".
#include <algorithm>
#include <string>

#include "field_text.h"
#include "record_output.h"

namespace korval::cli {
namespace {

constexpr char kGap[] = "  ";
constexpr std::size_t kDateTextWidth = 10;

// Column widths are fixed in the constructor from the layout alone, so every line aligns without
// first scanning the records.
class ColumnOutput : public RecordOutput {
 public:
  ColumnOutput(const OutputLayout& layout, std::FILE* stream) : layout_(layout), stream_(stream) {
    // This is the number of digits in the highest record number, at least 1: a highestRecord of
    // 12345 gives 5.
    numberWidth_ = std::max<std::size_t>(1, std::to_string(layout_.highestRecord).size());
    for (const Field& field : layout_.fields) {
      // Each column is the wider of the field's name and its length; a field named PKGQTY of
      // length 2 gets 6. Dates get at least 10 for their text.
      std::size_t width = std::max(field.name.size(), static_cast<std::size_t>(field.length));
      if (field.type == 'D') width = std::max(width, kDateTextWidth);
      widths_.push_back(width);
    }
  }

  void Begin() override {
    line_.clear();
    // The header's '#' sits right-aligned in the record-number column.
    Pad(line_, numberWidth_ - 1);
    line_ += '#';
    if (layout_.showDeleteMark) {
      line_ += kGap;
      line_ += '*';
    }
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      line_ += kGap;
      Place(layout_.fields[i].name, i);
    }
    Finish();
    // The second header line is dashes across the full width of each column.
    line_.assign(numberWidth_, '-');
    if (layout_.showDeleteMark) {
      line_ += kGap;
      line_ += '-';
    }
    for (const std::size_t width : widths_) {
      line_ += kGap;
      line_.append(width, '-');
    }
    Finish();
  }

  void Write(RecordNumber number, std::span<const std::uint8_t> record) override {
    line_.clear();
    const std::string numberText = std::to_string(number);
    // min keeps the count from wrapping around when the number is longer than numberWidth_.
    Pad(line_, numberWidth_ - std::min(numberWidth_, numberText.size()));
    line_ += numberText;
    if (layout_.showDeleteMark) {
      line_ += kGap;
      line_ += IsDeleted(record) ? '*' : ' ';
    }
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      line_ += kGap;
      value_.clear();
      AppendFieldText(value_, layout_.fields[i], record);
      for (char& c : value_) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      }
      Place(value_, i);
    }
    Finish();
  }

 private:
  static void Pad(std::string& out, std::size_t count) { out.append(count, ' '); }

  void Place(const std::string& text, std::size_t column) {
    // room is zero when the text is wider than its column. The text is not cut, so that row runs
    // past the alignment.
    const std::size_t room = widths_[column] - std::min(widths_[column], text.size());
    // Numeric fields are padded on the left; every other type is padded on the right.
    if (IsNumericType(layout_.fields[column].type)) {
      Pad(line_, room);
      line_ += text;
    } else {
      line_ += text;
      Pad(line_, room);
    }
  }

  void Finish() {
    // Drops the padding after the last column. Every line begins with a number or '#', so
    // find_last_not_of always finds a character.
    line_.erase(line_.find_last_not_of(' ') + 1);
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stream_);
  }

  OutputLayout layout_;
  std::FILE* stream_;
  std::size_t numberWidth_ = 1;
  std::vector<std::size_t> widths_;
  std::string line_;
  std::string value_;
};

}  // namespace

std::unique_ptr<RecordOutput> MakeColumnOutput(const OutputLayout& layout, std::FILE* stream) {
  return std::make_unique<ColumnOutput>(layout, stream);
}

}  // namespace korval::cli
