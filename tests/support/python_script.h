// Runs the Python scripts of tests/scripts (the independent dBASE readers
// and writers) and collects what they print.
#ifndef KORVAL_TESTS_SUPPORT_PYTHON_SCRIPT_H
#define KORVAL_TESTS_SUPPORT_PYTHON_SCRIPT_H

#include <filesystem>
#include <string>
#include <vector>

namespace korval::testing {

struct ScriptRun {
  int exitStatus = -1;
  std::vector<std::string> lines;
};

// Runs tests/scripts/<script> on file (with a further argument when given)
// under the system's Python.
ScriptRun RunScript(const std::string& script, const std::filesystem::path& file,
                    const std::string& argument = "");

}  // namespace korval::testing

#endif
