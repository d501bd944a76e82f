// The forms in which `list` writes records: aligned columns for people, CSV
// and JSON lines for programs. Each writer builds a record's line in a
// buffer it reuses and hands it to the stream in one write.
#ifndef KORVAL_CLI_RECORD_OUTPUT_H
#define KORVAL_CLI_RECORD_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "korval.hpp"

namespace korval::cli {

// The name under which CSV and JSON carry the delete mark; no dBASE field
// name begins with "_", so it never meets a field.
inline constexpr char kDeletedColumn[] = "_deleted";

class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  // Writes the header line, if the form has one.
  virtual void Begin() = 0;
  virtual void Write(RecordNumber number, std::span<const std::uint8_t> record) = 0;
};

struct OutputLayout {
  std::vector<Field> fields;
  // Whether each record carries its delete mark (when deleted records can appear).
  bool showDeleteMark = true;
  // The highest record number that can appear, for the width of its column.
  RecordNumber highestRecord = 0;
};

std::unique_ptr<RecordOutput> MakeColumnOutput(const OutputLayout& layout, std::FILE* stream);
// RFC 4180: a header row of field names, values without trailing blanks,
// quoted only when they hold a comma, a quote or a line break; CRLF ends rows.
std::unique_ptr<RecordOutput> MakeCsvOutput(const OutputLayout& layout, std::FILE* stream);
// One JSON object per line, keyed by field name.
std::unique_ptr<RecordOutput> MakeJsonOutput(const OutputLayout& layout, std::FILE* stream);

}  // namespace korval::cli

#endif
