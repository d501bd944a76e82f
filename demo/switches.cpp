/*
 * Turns the program's arguments into one upper-cased line of text, then reports which of three
 * switches appear anywhere in that line.
 */
#include "switches.h"

namespace demo {

std::string CommandLineText(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    text += argument;
  }
  const auto first = text.find_first_not_of(' ');
  // For example, the arguments {"", "/i"} join to " /i", lose the blank to become "/i", and end as
  // "/I"; text made only of blanks is erased entirely.
  text.erase(0, first == std::string::npos ? text.size() : first);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

Switches ReadSwitches(std::string_view commandLine) {
  Switches switches;
  // The search is case-sensitive and looks for substrings, so it relies on the upper-casing done
  // first; "/I" also matches inside "/IX".
  switches.useIndex = commandLine.find("/I") != std::string_view::npos;
  switches.deleteAndPack = commandLine.find("/DP") != std::string_view::npos;
  switches.noListing = commandLine.find("/NL") != std::string_view::npos;
  return switches;
}

}  // namespace demo
