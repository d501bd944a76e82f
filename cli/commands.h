// The subcommands of the korval tool. Each adds itself, with its options and
// help, to the application and hands back what runs it once the command
// line has been read.
#ifndef KORVAL_CLI_COMMANDS_H
#define KORVAL_CLI_COMMANDS_H

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>

#include "korval.hpp"

namespace korval::cli {

// Options every subcommand takes.
struct CommonOptions {
  bool quiet = false;
  // The library, started once the command line has been read.
  Library* library = nullptr;
};

struct Command {
  CLI::App* app = nullptr;
  // Runs the command and gives its exit status; failures throw ToolError.
  std::function<int()> run;
};

Command AddInfoCommand(CLI::App& app, const CommonOptions& common);
Command AddListCommand(CLI::App& app, const CommonOptions& common);
Command AddCheckCommand(CLI::App& app, const CommonOptions& common);
Command AddIndexCommand(CLI::App& app, const CommonOptions& common);
Command AddReindexCommand(CLI::App& app, const CommonOptions& common);
Command AddPackCommand(CLI::App& app, const CommonOptions& common);
Command AddImportCommand(CLI::App& app, const CommonOptions& common);

}  // namespace korval::cli

#endif
