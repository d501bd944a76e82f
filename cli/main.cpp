// korval: look inside tables and indexes, export their records, check an
// index against its table, build and rebuild indexes, pack tables and make
// tables from CSV files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "commands.h"
#include "opened_files.h"
#include "tool_error.h"

namespace {

using korval::cli::kExitError;

// stdout is flushed first so output already written appears before the error when both go to the
// same place.
int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "korval: %s\n", message.c_str());
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korval::cli;
  CLI::App app{
      "korval: look inside KORVAL tables (.dbf) and indexes (.dex), export their records, "
      "check, build and rebuild indexes, pack tables and make tables from CSV files.",
      "korval"};
  // Exactly one subcommand must be given.
  app.require_subcommand(1);
  // Common options may also follow the subcommand's own.
  app.fallthrough();
  CommonOptions common;
  app.add_flag("-q,--quiet", common.quiet, "No progress bar and no summary lines");
  app.footer("Run korval SUBCOMMAND --help for a subcommand's options and an example.");
  // Each subcommand and its options are registered on app before parsing, since parse fills them.
  const std::vector<Command> commands = {
      AddInfoCommand(app, common),  AddListCommand(app, common),    AddCheckCommand(app, common),
      AddIndexCommand(app, common), AddReindexCommand(app, common), AddPackCommand(app, common),
      AddImportCommand(app, common)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    const std::vector<std::string> unread = app.remaining();
    // A parse error with no subcommand matched and a leftover first word not starting with '-' is
    // reported as an unknown subcommand rather than CLI11's message.
    if (app.get_subcommands().empty() && !unread.empty() && unread.front()[0] != '-') {
      return Fail("unknown subcommand \"" + unread.front() + "\" (korval --help lists them)");
    }
    const std::string help =
        app.get_subcommands().empty()
            ? "korval --help"
            : "korval " + app.get_subcommands().front()->get_name() + " --help";
    return Fail(std::string(error.what()) + " (" + help + " tells more)");
  }
  try {
    // Made only after a successful parse, with room for one table and up to kMaxIndexes indexes,
    // so help and parse errors need no library.
    korval::Library library(kLibraryLimits);
    common.library = &library;
    int status = kExitSuccess;
    for (const Command& command : commands) {
      // Only the subcommand that was parsed runs.
      if (command.app->parsed()) status = command.run();
    }
    // Buffered output (fully buffered by list when stdout is not a terminal) may fail only on this
    // final flush, so a write error is caught and reported here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      return Fail(std::string("standard output: writing: ") + std::strerror(errno));
    }
    return status;
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}
