// The demonstration's command-line switches, recognised anywhere in the
// upper-cased command line, also with letters after them.
#ifndef KORVAL_DEMO_SWITCHES_H
#define KORVAL_DEMO_SWITCHES_H

#include <string>
#include <string_view>
#include <vector>

namespace demo {

struct Switches {
  bool useIndex = false;       // "/I": maintain the index while appending
  bool deleteAndPack = false;  // "/DP": delete every second record and pack
  bool noListing = false;      // "/NL": stop after counting
};

// The command line as the program sees it: the arguments joined by blanks,
// leading blanks removed, a-z turned into upper case.
std::string CommandLineText(const std::vector<std::string>& arguments);
Switches ReadSwitches(std::string_view commandLine);

}  // namespace demo

#endif
