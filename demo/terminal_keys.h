// The wait for a key on the terminal, and putting the terminal back as it was
// however the program ends: normal exit, or a signal such as SIGINT or SIGTERM.
#ifndef KORVAL_DEMO_TERMINAL_KEYS_H
#define KORVAL_DEMO_TERMINAL_KEYS_H

namespace demo {

// Whether standard input is a terminal, so that a key can be waited for.
bool KeysAvailable();

// Reads one byte from standard input with line editing and echo switched off;
// returns at once when standard input is not a terminal.
void WaitForKeyPress();

// While set, an exit or a fatal signal also lifts the terminal's scrolling
// region (the program does it itself on its ordinary path).
void NoteScrollRegionActive(bool active);

// Installs the exit and signal handlers that restore the terminal; once per process.
void InstallTerminalRestore();

}  // namespace demo

#endif
