// korval info: a table's header and fields, and an index's header.
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "opened_files.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

struct InfoOptions {
  std::string table;
  std::string index;
};

// Readers take the year byte as years since 1900 and tables stamped with
// the year modulo 100 as 2000 to 2079 (below 80) or 1980 to 1999.
int YearOf(char yearByte) {
  int year = 1900 + static_cast<unsigned char>(yearByte);
  if (year < 1980) year += 100;
  return year;
}

void PrintLine(const char* label, const std::string& value) {
  std::printf("%-17s %s\n", label, value.c_str());
}

void PrintTable(const Table& table) {
  const TableHeaderInfo header = HeaderOf(table);
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", static_cast<unsigned char>(header.version));
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", YearOf(header.updateYear),
                static_cast<unsigned char>(header.updateMonth),
                static_cast<unsigned char>(header.updateDay));
  PrintLine("Table", table.path());
  PrintLine("Version", version);
  PrintLine("Last update", date);
  PrintLine("Records", std::to_string(header.recordCount));
  PrintLine("Header length", std::to_string(header.headerLength));
  PrintLine("Record length", std::to_string(header.recordLength));
  std::printf("\n%5s  %-10s  %4s  %6s  %8s  %6s\n", "Field", "Name", "Type", "Length", "Decimals",
              "Offset");
  int number = 0;
  for (const Field& field : table.fields()) {
    std::printf("%5d  %-10s  %4c  %6d  %8d  %6d\n", ++number, field.name.c_str(), field.type,
                field.length, field.decimals, field.offset);
  }
}

// The levels from the root down to the leftmost leaf: a search for a key
// below every user key walks down to it, and its path holds the levels
// above. Every build keeps that leaf at the full depth of the tree.
int TreeDepth(const Index& index, int storedKeyLength) {
  std::string lowest(static_cast<std::size_t>(storedKeyLength), '\0');
  lowest[0] = '\x01';
  RecordNumber ignored = 0;
  const StatusCode found = FindKey(index.handle(), lowest, ignored);
  if (found == Status::IndexEmpty) return 1;
  if (found != 0 && found != Status::KeyNotFound) {
    Require(found, index.path(), "walking down to the first leaf");
  }
  CursorStateInfo cursor;
  Require(GetCursorState(index.handle(), cursor), index.path(), "reading the cursor");
  return cursor.pathDepth + 1;
}

void PrintIndex(const Index& index) {
  IndexHeaderInfo header;
  Require(GetIndexHeader(index.handle(), header), index.path(), "reading the index header");
  std::printf("\n");
  PrintLine("Index", index.path());
  PrintLine("Key expression", index.expression());
  PrintLine("Key length", std::to_string(index.key_length()));
  PrintLine("Entries per page", std::to_string(header.maxEntries));
  PrintLine("Keys", std::to_string(index.size()));
  PrintLine("Root page", std::to_string(header.rootPage));
  PrintLine("Depth", std::to_string(TreeDepth(index, header.keyLength)));
}

int RunInfo(const InfoOptions& options, const CommonOptions& common) {
  Table table = OpenTableToRead(*common.library, options.table);
  std::optional<Index> index;
  if (!options.index.empty()) index.emplace(OpenIndexOf(table, options.index));
  PrintTable(table);
  if (index) PrintIndex(*index);
  return kExitSuccess;
}

}  // namespace

Command AddInfoCommand(CLI::App& app, const CommonOptions& common) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", "Show a table's header and fields, and with --index the index's header");
  command->add_option("TABLE", options->table, "The table (.dbf)")->required();
  command->add_option("-i,--index", options->index, "An index (.dex) of the table");
  command->footer("Example:\n  korval info catalog.dbf --index catalog.dex");
  return {command, [options, &common] { return RunInfo(*options, common); }};
}

}  // namespace korval::cli
