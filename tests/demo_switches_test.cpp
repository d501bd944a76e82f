/*
 * Checks the command-line path: CommandLineText joins the arguments with single spaces,
 * upper-cases them and drops an argument's leading blanks, and ReadSwitches then sets each flag
 * whenever /I, /DP or /NL occurs anywhere in that line, even inside a longer word.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "switches.h"

namespace demo {
namespace {

TEST(Switches, AreFoundAnywhereInTheUpperCasedCommandLine) {
  // The last two rows find nothing: a switch split over two arguments gets a space inside it, and
  // one written without its slash is not matched.
  const struct {
    std::vector<std::string> arguments;
    const char* commandLine;
    bool useIndex;
    bool deleteAndPack;
    bool noListing;
  } cases[] = {
      {{}, "", false, false, false},
      {{"/I"}, "/I", true, false, false},
      {{"/i", "/dp"}, "/I /DP", true, true, false},
      {{"/nl"}, "/NL", false, false, true},
      {{"/Index", "/DPack", "/NLx"}, "/INDEX /DPACK /NLX", true, true, true},
      {{"  /dp/nl"}, "/DP/NL", false, true, true},
      {{"file/i"}, "FILE/I", true, false, false},
      {{"/D", "P", "/N", "L"}, "/D P /N L", false, false, false},
      {{"I", "DP", "NL"}, "I DP NL", false, false, false},
  };
  for (const auto& c : cases) {
    const std::string commandLine = CommandLineText(c.arguments);
    EXPECT_EQ(commandLine, c.commandLine);
    const Switches switches = ReadSwitches(commandLine);
    EXPECT_EQ(switches.useIndex, c.useIndex) << c.commandLine;
    EXPECT_EQ(switches.deleteAndPack, c.deleteAndPack) << c.commandLine;
    EXPECT_EQ(switches.noListing, c.noListing) << c.commandLine;
  }
}

}  // namespace
}  // namespace demo
