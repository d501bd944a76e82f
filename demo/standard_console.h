// Chooses the console for standard output when the program starts.
#ifndef KORVAL_DEMO_STANDARD_CONSOLE_H
#define KORVAL_DEMO_STANDARD_CONSOLE_H

#include <memory>

#include "console.h"

namespace demo {

// A terminal gets the VT100 console sized to the terminal; anything else
// (pipe, file) gets the plain line transcript.
std::unique_ptr<Console> OpenStandardConsole();

}  // namespace demo

#endif
