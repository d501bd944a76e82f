/*
 * RunScript runs a Python script from the test tree's scripts directory through the shell, passing
 * a file path and an argument. It gathers standard output and standard error together, split into
 * lines, along with the status from pclose.
 */
#include "support/python_script.h"

#include <cstdio>
#include <sstream>

namespace korval::testing {

ScriptRun RunScript(const std::string& script, const std::filesystem::path& file,
                    const std::string& argument) {
  // The script and file are single-quoted, but the argument is not, so the shell splits it into
  // words; 2>&1 merges error output into the pipe.
  const std::string command = std::string("/usr/bin/python3 '") + KORVAL_TESTS_DIR + "/scripts/" +
                              script + "' '" + file.string() + "' " + argument + " 2>&1";
  ScriptRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  // When popen fails, the run keeps its default members.
  if (pipe == nullptr) return run;
  std::string output;
  char chunk[4096];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
    output.append(chunk, got);
  // pclose returns the wait status encoded as by waitpid, so an exit of 1 reads as 256.
  run.exitStatus = ::pclose(pipe);
  std::istringstream stream(output);
  // getline drops each newline.
  for (std::string line; std::getline(stream, line);) run.lines.push_back(line);
  return run;
}

}  // namespace korval::testing
