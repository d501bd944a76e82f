#include "terminal_keys.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace demo {
namespace {

// Shared with the signal handler, so plain flags and a saved termios only.
struct termios savedSettings;
volatile std::sig_atomic_t rawModeActive = 0;
volatile std::sig_atomic_t scrollRegionActive = 0;
bool restoreInstalled = false;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: it also runs inside the signal handler.
void RestoreTerminal() {
  if (rawModeActive != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    rawModeActive = 0;
  }
  if (scrollRegionActive != 0) {
    // Save the cursor, lift the region (which homes the cursor), restore the cursor.
    static constexpr char kLiftRegion[] = "\0337\033[r\0338";
    ssize_t ignored = write(STDOUT_FILENO, kLiftRegion, sizeof kLiftRegion - 1);
    (void)ignored;
    scrollRegionActive = 0;
  }
}

void RestoreAtExit() { RestoreTerminal(); }

// Restores the terminal, then lets the signal end the process as it would
// have without this handler (SA_RESETHAND put the default action back).
void RestoreOnSignal(int signalNumber) {
  RestoreTerminal();
  raise(signalNumber);
}

}  // namespace

bool KeysAvailable() { return isatty(STDIN_FILENO) == 1; }

void WaitForKeyPress() {
  if (!KeysAvailable()) return;
  InstallTerminalRestore();
  if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
  struct termios raw = savedSettings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  rawModeActive = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  rawModeActive = 0;
}

void NoteScrollRegionActive(bool active) {
  if (active) InstallTerminalRestore();
  scrollRegionActive = active ? 1 : 0;
}

void InstallTerminalRestore() {
  if (restoreInstalled) return;
  restoreInstalled = true;
  std::atexit(RestoreAtExit);
  for (const int signalNumber : kFatalSignals) {
    struct sigaction action {};
    action.sa_handler = RestoreOnSignal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    // A signal the shell told us to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace demo
