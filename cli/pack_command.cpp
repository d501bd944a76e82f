// korval pack: a table without its deleted records, and its indexes rebuilt
// for the new record numbers. Everything is written under temporary names
// first; only when all of it is complete are the files renamed into place.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "build_progress.h"
#include "commands.h"
#include "io_meter.h"
#include "opened_files.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

// Where --backup keeps the old files: beside them, with this added.
constexpr char kBackupSuffix[] = ".bak";

struct PackCommandOptions {
  std::string table;
  std::vector<std::string> indexes;
  bool backup = false;
};

void RequireDistinctIndexes(const PackCommandOptions& options) {
  if (options.indexes.size() > static_cast<std::size_t>(kMaxIndexes)) {
    throw ToolError(options.table, "packing",
                    "at most " + std::to_string(kMaxIndexes) + " indexes at once");
  }
  // Each index is rebuilt under a name of its own beside it: one file named
  // twice would be built twice onto the same temporary file.
  std::set<std::filesystem::path> seen;
  for (const std::string& index : options.indexes) {
    if (!seen.insert(std::filesystem::weakly_canonical(index)).second) {
      throw ToolError(index, "packing " + options.table, "the index is named twice");
    }
  }
}

int RunPack(const PackCommandOptions& options, const CommonOptions& common) {
  RequireDistinctIndexes(options);
  Table table = OpenTableToRead(*common.library, options.table);
  std::vector<Index> indexes;
  std::vector<Index*> given;
  std::vector<BuiltFile> built = {{options.table, false}};
  for (const std::string& path : options.indexes) {
    indexes.push_back(OpenIndexOf(table, path));
    built.push_back({path});
  }
  for (Index& index : indexes) given.push_back(&index);
  const std::size_t before = table.size();
  {
    PlaceSortRunsBeside(options.indexes.empty() ? options.table : options.indexes.front());
    ProgressBar progress(ProgressWanted(common.quiet), "kB",
                         BuildMeter(std::move(built), FileSize(options.table)));
    // The table is replaced first: should the run stop between the renames,
    // the data is the new data, and `korval reindex` makes any index that
    // is left old.
    Doing(options.table, "packing",
          [&] { pack(table, given, {.backup_suffix = options.backup ? kBackupSuffix : ""}); });
  }
  if (!common.quiet) {
    std::printf("%s: %zu of %zu records kept, %zu index%s rebuilt\n", options.table.c_str(),
                table.size(), before, indexes.size(), indexes.size() == 1 ? "" : "es");
  }
  return kExitSuccess;
}

}  // namespace

Command AddPackCommand(CLI::App& app, const CommonOptions& common) {
  auto options = std::make_shared<PackCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "pack", "Remove the records marked deleted and rebuild the named indexes to match");
  command->add_option("TABLE", options->table, "The table (.dbf)")->required();
  command
      ->add_option("-i,--index", options->indexes,
                   "An index (.dex) of the table to rebuild; give one --index for each")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->add_flag("--backup", options->backup,
                    "Keep the old files as TABLE.dbf.bak and INDEX.dex.bak");
  command->footer("Example:\n  korval pack catalog.dbf --index catalog.dex --backup");
  return {command, [options, &common] { return RunPack(*options, common); }};
}

}  // namespace korval::cli
