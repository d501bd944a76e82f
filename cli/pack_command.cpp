// korval pack: a table without its deleted records, and its indexes rebuilt
// for the new record numbers. Everything is written under temporary names
// first; only when all of it is complete are the files renamed into place.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "file_replacement.h"
#include "index_build.h"
#include "io_meter.h"
#include "opened_files.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

struct PackOptions {
  std::string table;
  std::vector<std::string> indexes;
  bool backup = false;
};

void CopyLiveRecords(const OpenedTable& table, const TemporaryFile& packed, bool showProgress) {
  // The pack reads every record once, so what it has read tells how far it is.
  const std::int64_t length = table.recordLength();
  const std::int64_t start = BytesReadByProcess();
  ProgressBar progress(showProgress, "records", [start, length, total = table.RecordCount()] {
    return ProgressReading{"copying live records", (BytesReadByProcess() - start) / length, total};
  });
  // No index handle: the indexes are built afterwards, each from its own
  // template, the same way for one index as for several.
  constexpr IndexHandle kNoIndex = -1;
  Require(PackTable(table.handle(), kNoIndex, packed.path(), ""), table.path(),
          "copying its live records to " + packed.path());
}

void RequireDistinctIndexes(const PackOptions& options) {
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

int RunPack(const PackOptions& options, const CommonOptions& common) {
  RequireDistinctIndexes(options);
  if (options.backup) {
    RequireAbsent(BackupName(options.table), "keeping a backup of " + options.table);
    for (const std::string& index : options.indexes) {
      RequireAbsent(BackupName(index), "keeping a backup of " + index);
    }
  }
  const bool showProgress = ProgressWanted(common.quiet);
  OpenedTable table(options.table, Access::kReadOnly);
  std::vector<std::unique_ptr<OpenedIndex>> indexes;
  for (const std::string& path : options.indexes) {
    indexes.push_back(std::make_unique<OpenedIndex>(path, table, Access::kReadOnly));
  }
  TemporaryFile packedFile(options.table, "new");
  CopyLiveRecords(table, packedFile, showProgress);
  OpenedTable packed(packedFile.path(), Access::kReadOnly);
  const RecordNumber kept = packed.RecordCount();
  std::vector<std::unique_ptr<TemporaryFile>> builtFiles;
  for (const auto& index : indexes) {
    PlaceSortRunsBeside(index->path());
    builtFiles.push_back(std::make_unique<TemporaryFile>(index->path(), "new"));
    BuildIndexInto(*index, packed, *builtFiles.back(), showProgress);
  }
  const RecordNumber before = table.RecordCount();
  packed.Close();
  indexes.clear();
  table.Close();
  if (options.backup) {
    KeepBackup(options.table);
    for (const std::string& index : options.indexes) KeepBackup(index);
  }
  // The table first: should the run stop between the renames, the data is
  // the new data, and `korval reindex` makes any index that is left old.
  packedFile.ReplaceTarget();
  for (const auto& built : builtFiles) built->ReplaceTarget();
  if (!common.quiet) {
    std::printf("%s: %d of %d records kept, %zu index%s rebuilt\n", options.table.c_str(), kept,
                before, builtFiles.size(), builtFiles.size() == 1 ? "" : "es");
  }
  return kExitSuccess;
}

}  // namespace

Command AddPackCommand(CLI::App& app, const CommonOptions& common) {
  auto options = std::make_shared<PackOptions>();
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
