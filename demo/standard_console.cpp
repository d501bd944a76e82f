#include "standard_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "ansi_console.h"
#include "plain_console.h"
#include "terminal_keys.h"

namespace demo {

std::unique_ptr<Console> OpenStandardConsole() {
  // A transcript going to a pipe or a file has nobody watching it: it never
  // rings the bell or waits for a key, whatever standard input is.
  if (isatty(STDOUT_FILENO) != 1) return std::make_unique<PlainConsole>(std::cout, false);
  // The screen the transcript was laid out for, when the terminal does not say.
  int rows = 25;
  int columns = 80;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  InstallTerminalRestore();
  return std::make_unique<AnsiConsole>(std::cout, rows, columns, KeysAvailable());
}

}  // namespace demo
