// korval import: a new table made from the rows of a CSV file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "csv_rows.h"
#include "field_list.h"
#include "field_values.h"
#include "new_file.h"
#include "progress_bar.h"
#include "record_output.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

// Filled by CLI11 from the command line in AddImportCommand and read once by RunImport.
struct ImportOptions {
  std::string csv;
  std::string table;
  std::string fields;
  bool noHeader = false;
  bool keepPartial = false;
};

// Where each field's value stands in a row, and where the delete mark does.
struct ColumnMap {
  // Entry i is the column of field i; while MapHeader runs, the header width marks a field not yet
  // seen.
  std::vector<std::size_t> columnOfField;
  // Set only by a header column named kDeletedColumn; with --no-header, rows have no delete mark.
  std::optional<std::size_t> deletedColumn;
  // The number of values every data row must have, the delete column included.
  std::size_t width = 0;
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

// Columns are matched to fields by name, in any order and any letter case.
ColumnMap MapHeader(const std::string& csvPath, const std::vector<std::string>& header,
                    std::span<const Field> fields) {
  // E.g. a header of cost, PARTNO and the delete column, for fields PARTNO and COST, gives
  // columnOfField {1, 0}, deletedColumn 2 and width 3; a column naming no field, a field named
  // twice or a field with no column is refused.
  ColumnMap map;
  map.width = header.size();
  map.columnOfField.assign(fields.size(), header.size());
  for (std::size_t column = 0; column < header.size(); ++column) {
    const std::string name = Upper(header[column]);
    const std::string where = "reading the header row, column " + std::to_string(column + 1);
    if (name == Upper(kDeletedColumn)) {
      map.deletedColumn = column;
      continue;
    }
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [&](const Field& def) { return Upper(def.name) == name; });
    if (field == fields.end()) {
      throw ToolError(csvPath, where, "\"" + header[column] + "\" names no field of --fields");
    }
    std::size_t& slot = map.columnOfField[static_cast<std::size_t>(field - fields.begin())];
    if (slot != header.size()) {
      throw ToolError(csvPath, where, "the field " + field->name + " has a column already");
    }
    slot = column;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (map.columnOfField[i] == header.size()) {
      throw ToolError(csvPath, "reading the header row",
                      "no column for the field " + fields[i].name);
    }
  }
  return map;
}

// Without a header, field i is read from column i and no column marks deletion.
ColumnMap FieldOrder(std::size_t fieldCount) {
  ColumnMap map;
  map.width = fieldCount;
  for (std::size_t i = 0; i < fieldCount; ++i) map.columnOfField.push_back(i);
  return map;
}

// Appends CSV rows to the table through one Record that is reused for every row: each row sets the
// delete flag and every field anew, so nothing carries over from the row before.
class RowImporter {
 public:
  RowImporter(const std::string& csvPath, Table& table, ColumnMap map)
      : csvPath_(csvPath), table_(table), map_(std::move(map)), record_(table.record()) {}

  void Append(const std::vector<std::string>& row, std::int64_t rowNumber) {
    // Put into words only for a failure: rows that go in cost no text.
    const auto where = [rowNumber] { return "reading row " + std::to_string(rowNumber); };
    // A row with too few or too many values is refused before any field is written.
    if (row.size() != map_.width) {
      throw ToolError(csvPath_, where(),
                      "it has " + std::to_string(row.size()) + " values where " +
                          std::to_string(map_.width) + " are expected");
    }
    bool deleted = false;
    if (map_.deletedColumn) {
      const std::string& mark = row[*map_.deletedColumn];
      deleted = mark == "*";
      // Only an exact "*" marks a deleted row and only an empty value a live one; " *" or "x"
      // stops the import.
      if (!deleted && !mark.empty()) {
        throw ToolError(csvPath_, where() + ", column " + std::to_string(*map_.deletedColumn + 1),
                        "the delete mark is \"*\" or nothing, not \"" + mark + "\"");
      }
    }
    record_.set_deleted(deleted);
    for (std::size_t i = 0; i < map_.columnOfField.size(); ++i) {
      const std::size_t column = map_.columnOfField[i];
      const std::string problem = PlaceValue(record_, i, row[column]);
      if (!problem.empty()) {
        throw ToolError(csvPath_,
                        where() + ", column " + std::to_string(column + 1) + " (" +
                            record_.fields()[i].name + ")",
                        problem);
      }
    }
    try {
      table_.append(record_);
    } catch (const Error& error) {
      // table_.size() is the count before this append, so the failing record is numbered one past
      // it.
      throw ToolError(table_.path(), "appending record " + std::to_string(table_.size() + 1),
                      Reason(error));
    }
    // Only Append writes the count, so a relaxed load followed by a store loses no step; the
    // progress bar's reading function reads it through Imported.
    imported_.store(imported_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  std::int64_t Imported() const { return imported_.load(std::memory_order_relaxed); }

 private:
  // A reference: the path given to the constructor must outlive the importer, as options.csv does
  // in RunImport.
  const std::string& csvPath_;
  Table& table_;
  ColumnMap map_;
  Record record_;
  std::atomic<std::int64_t> imported_{0};
};

// The field list is checked and the table's absence confirmed before the CSV is opened or any file
// is written, so a bad --fields stops the run before either.
int RunImport(const ImportOptions& options, const CommonOptions& common) {
  const std::vector<Field> fields = ParseFieldList(options.fields);
  RequireAbsent(options.table, "creating the table");
  CsvRows rows(options.csv);
  NewFile file(options.table);
  Table table = Doing(options.table, "creating the table",
                      [&] { return Table::create(*common.library, file.path(), fields); });
  file.Hold();
  std::vector<std::string> row;
  ColumnMap map = FieldOrder(fields.size());
  if (!options.noHeader) {
    // An empty CSV has no header row and is refused; with --no-header, an empty CSV makes a table
    // with no records.
    if (!rows.Next(row))
      throw ToolError(options.csv, "reading the header row", "the file is empty");
    map = MapHeader(options.csv, row, fields);
  }
  RowImporter importer(options.csv, table, std::move(map));
  // Closes the table, which writes its header, and puts it in place.
  const auto place = [&] {
    Doing(options.table, "closing the table", [&] { table.close(); });
    file.Place();
  };
  try {
    // The progress bar lives inside the try block, so it ends before the table is closed or the
    // error is rethrown.
    ProgressBar progress(ProgressWanted(common.quiet), "rows", [&importer] {
      return ProgressReading{"importing", importer.Imported(), 0};
    });
    while (rows.Next(row)) importer.Append(row, rows.rowNumber());
  } catch (const ToolError&) {
    // Asked to keep what was imported before the failing row.
    if (options.keepPartial) place();
    // Without --keep-partial the table is never placed and the error goes on to the caller; errors
    // other than ToolError are not caught here at all.
    throw;
  }
  place();
  // E.g. "parts.dbf: 1 record from parts.csv"; the plural "s" is dropped only for exactly one
  // record.
  if (!common.quiet) {
    const std::int64_t imported = importer.Imported();
    std::printf("%s: %lld record%s from %s\n", options.table.c_str(),
                static_cast<long long>(imported), imported == 1 ? "" : "s", options.csv.c_str());
  }
  return kExitSuccess;
}

}  // namespace

Command AddImportCommand(CLI::App& app, const CommonOptions& common) {
  // Shared so that the run function returned below still owns the options after this function
  // returns; CLI11 writes into them while parsing.
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand("import", "Create a table from the rows of a CSV file");
  command->add_option("CSV", options->csv, "The CSV file (RFC 4180)")->required();
  command->add_option("TABLE", options->table, "The new table (.dbf); it must not exist")
      ->required();
  command
      ->add_option("-f,--fields", options->fields,
                   "The fields: NAME TYPE LENGTH [DECIMALS], separated by commas; types C, N, "
                   "F, D (date) and L (logical)")
      ->required();
  command->add_flag("--no-header", options->noHeader,
                    "The first row is data: values stand in the order of --fields");
  command->add_flag("--keep-partial", options->keepPartial,
                    "On a bad value, keep the table with the rows before it");
  command->footer(
      "The header row names the fields in any order; a column _deleted marks deleted records "
      "with \"*\".\n"
      "Example:\n"
      "  korval import parts.csv parts.dbf --fields \"PARTNO C 8, DESC C 20, COST N 8 2, "
      "ADDED D, ACTIVE L\"");
  return {command, [options, &common] { return RunImport(*options, common); }};
}

}  // namespace korval::cli
