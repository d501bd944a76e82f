// korval check: an index against its table, with exit status 0 when sound,
// 1 when a fault was found.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "commands.h"
#include "io_meter.h"
#include "opened_files.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

// CLI11 fills this from the positional INDEX and the required --table. A shared_ptr keeps it alive
// until the command runs.
struct CheckOptions {
  std::string index;
  std::string table;
};

void PrintLine(const char* label, const std::string& value) {
  // Labels are left-aligned in 22 columns; the longest, "Records without entry", has 21
  // characters, so every value starts in the same column.
  std::printf("%-22s %s\n", label, value.c_str());
}

void PrintReport(const CheckOptions& options, const IndexCheckReport& report) {
  PrintLine("Index", options.index);
  PrintLine("Table", options.table);
  PrintLine("Keys", std::to_string(report.keys));
  PrintLine("Pages", std::to_string(report.pages));
  PrintLine("Depth", std::to_string(report.depth));
  PrintLine("Free pages", std::to_string(report.freePages));
  PrintLine("Unreferenced pages", std::to_string(report.unreferencedPages));
  PrintLine("Records without entry", std::to_string(report.recordsWithoutEntry));
  PrintLine("Duplicate entries", std::to_string(report.duplicateEntries));
  PrintLine("Result", report.firstFault.empty() ? "sound" : "fault: " + report.firstFault);
}

int RunCheck(const CheckOptions& options, const CommonOptions& common) {
  // The table is opened first because OpenIndexOf takes it.
  Table table = OpenTableToRead(*common.library, options.table);
  const Index index = OpenIndexOf(table, options.index);
  // The check reads the whole index and every record once.
  constexpr std::int64_t kKilobyte = 1024;
  // For example, a 3,000 kB index and a 40,000 kB table give a total of 43,000 kB.
  const std::int64_t total = (FileSize(options.index) + FileSize(options.table)) / kKilobyte;
  const std::int64_t start = BytesReadByProcess();
  // Held in an optional so the bar can be ended before the report is printed.
  std::optional<ProgressBar> progress(
      std::in_place, ProgressWanted(common.quiet), "kB", [start, total] {
        return ProgressReading{"checking", (BytesReadByProcess() - start) / kKilobyte, total};
      });
  const IndexCheckReport report = Doing(
      options.index, "checking the index against " + options.table, [&] { return index.check(); });
  progress.reset();
  PrintReport(options, report);
  // A fault gives exit status 1. Errors do not reach this line; they surface as thrown ToolError.
  return report.firstFault.empty() ? kExitSuccess : kExitCheckFailed;
}

}  // namespace

Command AddCheckCommand(CLI::App& app, const CommonOptions& common) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check",
      "Check an index against its table; exit status 0 when sound, 1 on a fault, 2 on an error");
  command->add_option("INDEX", options->index, "The index (.dex)")->required();
  command->add_option("-t,--table", options->table, "The index's table (.dbf)")->required();
  command->footer("Example:\n  korval check catalog.dex --table catalog.dbf");
  // common is captured by reference, so it must outlive the command's run.
  return {command, [options, &common] { return RunCheck(*options, common); }};
}

}  // namespace korval::cli
