// korval index and korval reindex: a new index, or a rebuilt one, made by
// the library's sort build beside its file and then renamed into place.
#include <cstdio>
#include <optional>
#include <string>

#include "build_progress.h"
#include "commands.h"
#include "io_meter.h"
#include "new_file.h"
#include "opened_files.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

// Filled by the CLI11 parse from the three required positionals; held in a shared_ptr so the run
// lambda keeps it alive.
struct IndexOptions {
  std::string table;
  std::string expression;
  std::string index;
};

void Summarise(const CommonOptions& common, const Index& index, const Table& table) {
  // With --quiet nothing is printed; the key count comes from the index after the build.
  if (common.quiet) return;
  std::printf("%s: %zu keys on %s, one for every record of %s\n", index.path().c_str(),
              index.size(), index.expression().c_str(), table.path().c_str());
}

// A progress bar for the sort build of index from table.
std::optional<ProgressBar> FollowBuild(const CommonOptions& common, const std::string& index,
                                       const Table& table) {
  // Must run before the build starts so the sort's runs file is placed beside the index (or in
  // KORTMP) for this run.
  PlaceSortRunsBeside(index);
  // The table's size on disk, 0 if it cannot be read, is handed to BuildMeter along with the index
  // path for measuring the build.
  return std::optional<ProgressBar>(std::in_place, ProgressWanted(common.quiet), "kB",
                                    BuildMeter({{index}}, FileSize(table.path())));
}

int RunIndex(const IndexOptions& options, const CommonOptions& common) {
  // Checked first, so an existing index, or the file a link names, is refused before the table is
  // opened or any sort runs.
  RequireAbsent(options.index, "creating the index");
  Table table = OpenTableToRead(*common.library, options.table);
  std::optional<ProgressBar> progress = FollowBuild(common, options.index, table);
  const Index index =
      Doing(options.index, "creating the index on the key expression " + options.expression,
            [&] { return Index::create(table, options.index, options.expression); });
  // Ends the bar before the summary line is printed.
  progress.reset();
  Summarise(common, index, table);
  return kExitSuccess;
}

struct ReindexOptions {
  std::string table;
  std::string index;
};

int RunReindex(const ReindexOptions& options, const CommonOptions& common) {
  Table table = OpenTableToRead(*common.library, options.table);
  // Unlike RunIndex there is no absence check: the index must exist and open against the table,
  // and rebuild works on that opened index.
  Index index = OpenIndexOf(table, options.index);
  std::optional<ProgressBar> progress = FollowBuild(common, options.index, table);
  Doing(options.index, "rebuilding the index of " + table.path() + " by sort",
        [&] { index.rebuild(); });
  progress.reset();
  Summarise(common, index, table);
  return kExitSuccess;
}

}  // namespace

Command AddIndexCommand(CLI::App& app, const CommonOptions& common) {
  auto options = std::make_shared<IndexOptions>();
  CLI::App* command =
      app.add_subcommand("index", "Create an index of a table on a key expression, by sort");
  command->add_option("TABLE", options->table, "The table (.dbf)")->required();
  command
      ->add_option(
          "EXPRESSION", options->expression,
          "The key: field names joined by +, with UPPER(...) and SUBSTR(field,start,length)")
      ->required();
  command->add_option("INDEX", options->index, "The new index (.dex); it must not exist")
      ->required();
  command->footer("Example:\n  korval index catalog.dbf \"upper(partno)\" catalog.dex");
  // The options are captured by value through the shared_ptr, common by reference, so common must
  // outlive the returned Command.
  return {command, [options, &common] { return RunIndex(*options, common); }};
}

Command AddReindexCommand(CLI::App& app, const CommonOptions& common) {
  auto options = std::make_shared<ReindexOptions>();
  CLI::App* command = app.add_subcommand(
      "reindex", "Rebuild an index from its table by sort and replace the old file in one step");
  command->add_option("TABLE", options->table, "The table (.dbf)")->required();
  command->add_option("INDEX", options->index, "The index (.dex) to rebuild")->required();
  command->footer("Example:\n  korval reindex catalog.dbf catalog.dex");
  return {command, [options, &common] { return RunReindex(*options, common); }};
}

}  // namespace korval::cli
