// The demonstration program: runs its fixed script against the library and
// writes the transcript to the terminal, or as plain lines to a pipe or file.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "script.h"
#include "standard_console.h"
#include "switches.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    const auto console = demo::OpenStandardConsole();
    demo::Script script(*console, demo::CommandLineText(arguments));
    // Exit status: 0 after a clean run, 1 after an error report.
    return script.Run() == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    // The program's own file operations fail with the host's message; the
    // console is already closed here, so the terminal is back to normal.
    std::cerr << "demo: " << error.what() << '\n';
    return 2;
  }
}
