// The built demonstration on generated data, in every combination of its
// switches, read back through its plain transcript.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace {

constexpr int kRecords = 3001;  // odd, so that N div 2 and N - N div 2 differ

struct DemoRun {
  std::vector<std::string> lines;
  int exitStatus = -1;
};

// Returns an exit status of -1 if popen fails or the process does not exit normally, which fails
// the ASSERT in the test.
DemoRun RunDemo(const std::string& switches) {
  DemoRun run;
  // Standard input comes from /dev/null, so the demo reads nothing from the test's terminal.
  const std::string command = std::string(KORVAL_DEMO_PATH) + " " + switches + " < /dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string output;
  char buffer[8192];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// Changes only ASCII a to z, whatever the locale.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class DemoEndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string generate = std::string(KORVAL_SAMPLE_DATA_PATH) + " --records " +
                                 std::to_string(kRecords) + " --seed 7 --mixed-case";
    // A fixed seed keeps the generated data the same on every run.
    ASSERT_EQ(std::system(generate.c_str()), 0);
  }
  korval::testing::ScratchDirectory scratch_;
};

TEST_P(DemoEndToEnd, TranscriptCountsAndListingFollowTheSwitches) {
  const std::string switches = GetParam();
  const bool useIndex = switches.find("/I") != std::string::npos;
  const bool deleteAndPack = switches.find("/DP") != std::string::npos;
  const bool noListing = switches.find("/NL") != std::string::npos;
  // /DP deletes the even record numbers: 3001 / 2 = 1500 deleted and 1501 left to count.
  const int keys = deleteAndPack ? kRecords - kRecords / 2 : kRecords;
  // Matches a timing such as " (   1.0 secs)".
  const std::string timing = R"( \(\s*\d+\.\d secs\))";

  // Lower-case switches are recognised as well.
  std::string typed = switches;
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const DemoRun run = RunDemo(typed);
  ASSERT_EQ(run.exitStatus, 0);

  // The expected lines are regular expressions, hence the escaped dots and parentheses.
  std::vector<std::string> expected = {
      "WELCOME TO KORVAL V1.00 PRO doing a little dBASE...",
      "\\.create catalog\\.dbf",
      "\\.use catalog\\.dbf",
      "\\.index on upper\\(partno\\) to catalog\\.dex",
      useIndex ? "\\.set index to catalog\\.dex" : "\\.set index to",
      "\\.append from xdata1\\.dat",
      " Records added " + std::to_string(kRecords) + " " + timing,
  };
  if (!useIndex) {
    // Without /I the index is not kept during the append, so it is opened and rebuilt by
    // ".reindex" afterwards.
    expected.push_back("\\.set index to catalog\\.dex");
    expected.push_back("\\.reindex" + timing);
  }
  if (deleteAndPack) {
    expected.push_back("\\.delete for mod\\(recno\\(\\),2\\)=0");
    expected.push_back(" Records deleted " + std::to_string(kRecords / 2) + " ");
    expected.push_back(R"(\.pack \(\s*\d+\.\d secs, includes reindex\))");
  }
  expected.push_back("\\.count");
  expected.push_back(" Keys counted " + std::to_string(keys) + " " + timing);
  if (!noListing) {
    expected.push_back("\\.list all");
    expected.push_back("RECORD  PARTNO-- DESC---------------- COST---- PKGQTY STATUS");
  }
  // Checked before indexing into run.lines, so a short transcript fails here instead of reading
  // past its end.
  ASSERT_GE(run.lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::regex_match(run.lines[i], std::regex(expected[i])))
        << "line " << i + 1 << ": \"" << run.lines[i] << "\" against " << expected[i];
  }
  if (noListing) {
    EXPECT_EQ(run.lines.size(), expected.size());
    return;
  }

  // One line per key, then ".quit": every record once, in upper-cased part
  // number order. Keys added one by one keep equal part numbers in the order
  // they were added; the sort build does not promise that order.
  const bool arrivalOrder = useIndex && !deleteAndPack;
  // The header lines, one line per key, then ".quit".
  ASSERT_EQ(run.lines.size(), expected.size() + static_cast<std::size_t>(keys) + 1);
  EXPECT_EQ(run.lines.back(), ".quit");
  std::set<int> seen;
  std::string previousKey;
  int previousRecord = 0;
  for (int i = 0; i < keys; ++i) {
    const std::string& line = run.lines[expected.size() + static_cast<std::size_t>(i)];
    // Fixed-width lines: the record number is in positions 1 to 5, a blank at 7 where a deletion
    // mark would be, and the part number starts at 8.
    ASSERT_EQ(line.size(), 56u) << line;
    const int record = std::stoi(line.substr(1, 5));
    EXPECT_TRUE(seen.insert(record).second) << "record listed twice: " << line;
    EXPECT_EQ(line[7], ' ') << "after a pack every record is live: " << line;
    // The data is mixed-case and the index is on upper(partno), so the order is checked on
    // upper-cased keys.
    const std::string key = Upper(line.substr(8, 8));
    EXPECT_LE(previousKey, key) << line;
    if (arrivalOrder && key == previousKey) {
      EXPECT_LT(previousRecord, record) << line;
    }
    previousKey = key;
    previousRecord = record;
  }
  EXPECT_EQ(*seen.begin(), 1);
  // keys distinct numbers with a minimum of 1 and a maximum of keys must be exactly 1 to keys, so
  // after a pack the records are numbered again without gaps.
  EXPECT_EQ(*seen.rbegin(), keys);
}

// All eight combinations of the three switches.
INSTANTIATE_TEST_SUITE_P(EverySwitchCombination, DemoEndToEnd,
                         ::testing::Values("", "/I", "/DP", "/NL", "/I /DP", "/I /NL", "/DP /NL",
                                           "/I /DP /NL"),
                         [](const ::testing::TestParamInfo<std::string>& parameter) {
                           std::string name = parameter.param.empty() ? "none" : parameter.param;
                           // Test names are the switches with slashes and spaces removed, e.g. "/I
                           // /DP" becomes "IDP".
                           name.erase(std::remove_if(name.begin(), name.end(),
                                                     [](char c) { return c == '/' || c == ' '; }),
                                      name.end());
                           return name;
                         });

}  // namespace
