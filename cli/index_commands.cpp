// korval index and korval reindex: a new index, or a rebuilt one, made by
// the library's sort build under a temporary name and then renamed into
// place.
#include <cstdio>
#include <string>

#include "commands.h"
#include "file_replacement.h"
#include "index_build.h"
#include "opened_files.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

struct IndexOptions {
  std::string table;
  std::string expression;
  std::string index;
};

void Summarise(const CommonOptions& common, const std::string& index, const OpenedTable& table,
               const std::string& expression) {
  if (common.quiet) return;
  std::printf("%s: %d keys on %s, one for every record of %s\n", index.c_str(), table.RecordCount(),
              expression.c_str(), table.path().c_str());
}

int RunIndex(const IndexOptions& options, const CommonOptions& common) {
  RequireAbsent(options.index, "creating the index");
  OpenedTable table(options.table, Access::kReadOnly);
  PlaceSortRunsBeside(options.index);
  // The sort build takes the expression and header page from an index
  // file, so an empty index made by CreateIndex serves as its template.
  TemporaryFile templateFile(options.index, "template");
  TemporaryFile built(options.index, "new");
  std::string expression = options.expression;
  Require(CreateIndex(templateFile.path(), expression, table.handle()), options.index,
          "creating the index on the key expression " + options.expression);
  {
    OpenedIndex templateIndex(templateFile.path(), table, Access::kReadOnly);
    BuildIndexInto(templateIndex, table, built, ProgressWanted(common.quiet));
  }
  built.CreateTarget();
  Summarise(common, options.index, table, expression);
  return kExitSuccess;
}

struct ReindexOptions {
  std::string table;
  std::string index;
};

int RunReindex(const ReindexOptions& options, const CommonOptions& common) {
  OpenedTable table(options.table, Access::kReadOnly);
  OpenedIndex index(options.index, table, Access::kReadOnly);
  PlaceSortRunsBeside(options.index);
  TemporaryFile built(options.index, "new");
  BuildIndexInto(index, table, built, ProgressWanted(common.quiet));
  const std::string expression = index.Expression();
  index.Close();
  built.ReplaceTarget();
  Summarise(common, options.index, table, expression);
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
