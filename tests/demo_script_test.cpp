/*
 * Tests Script, which runs the demonstration onto a ScreenModel, and the built program as a whole.
 * The fixture derives from LibraryTest, and FixedClock keeps the clock still so every timing reads
 * 0.0 secs. The tests check the rows after a clean run, the one-line error report built from the
 * status and the extended error information, the switches read from the command line, and that a
 * piped transcript ends in a newline and holds no escape or bell.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korval.h"
#include "screen_model.h"
#include "script.h"
#include "support/library_fixture.h"

namespace demo {
namespace {

constexpr const char* kBanner = "WELCOME TO KORVAL V1.00 PRO doing a little dBASE...";

// Start and end times are equal, so every elapsed time prints as "(   0.0 secs)".
float FixedClock() { return 100.0F; }

class ScriptTest : public korval::testing::LibraryTest {
 protected:
  ScreenModel screen_;
};

TEST_F(ScriptTest, CleanRunWritesTheBannerOnACleanScreenAndTheStepsBelowIt) {
  // Five 41-byte lines give "Records added 5" and "Keys counted 5".
  korval::testing::WriteWholeFile("xdata1.dat", std::vector<std::uint8_t>(41 * 5, 'A'));
  // This row must be gone afterwards: the banner on row 1 shows that the run cleared the screen
  // first.
  screen_.WriteLine("left over from before");
  Script script(screen_, "/I /NL", FixedClock);
  EXPECT_EQ(script.Run(), 0);
  const char* const expected[] = {
      kBanner,
      ".create catalog.dbf",
      ".use catalog.dbf",
      ".index on upper(partno) to catalog.dex",
      ".set index to catalog.dex",
      ".append from xdata1.dat",
      " Records added 5  (   0.0 secs)",
      ".count",
      " Keys counted 5  (   0.0 secs)",
      "",
  };
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(screen_.RowText(row), expected[row - 1]) << row;
}

// A second initialisation fails with 234; the report carries the extended
// error information of the last failing file operation (2: file not found).
TEST_F(ScriptTest, FailingInitialisationIsReportedWithTheExtendedErrorInformation) {
  // The library is already initialised, so the script's own initialisation returns
  // AlreadyInitialised (234).
  ASSERT_EQ(korval::InitLibrary(1, 1, 5), 0);
  // The explicit terminating NUL makes the name 12 characters long. This failing lookup supplies
  // the extended error information that the report prints.
  ASSERT_EQ(korval::FileExists(std::string("missing.dbf\0", 12)), 2);
  Script script(screen_, "", FixedClock);
  EXPECT_EQ(script.Run(), korval::Status::AlreadyInitialised);
  EXPECT_EQ(screen_.RowText(1), kBanner);
  EXPECT_EQ(screen_.RowText(2), "");
  EXPECT_EQ(screen_.RowText(3),
            "I/O error 234 occured ( extended info error: 2 class: 8 action: 3 locus: 2 )");
  // The report leaves the cursor on the row after it.
  EXPECT_EQ(screen_.CursorRow(), 4);
}

TEST_F(ScriptTest, ReportLineSpacingComesFromTheNumbersAlone) {
  const struct {
    korval::StatusCode status;
    const char* line;
  } cases[] = {
      {-2, "I/O error-2 occured ( extended info error: 0 class: 0 action: 0 locus: 0 )"},
      {-1, "I/O error-1 occured ( extended info error: 0 class: 0 action: 0 locus: 0 )"},
      {202, "I/O error 202 occured ( extended info error: 0 class: 0 action: 0 locus: 0 )"},
  };
  // Each case starts from a partial line, so the report must begin on a new row. A non-negative
  // status is printed with a leading blank and a negative one with its minus, giving "error 202"
  // but "error-2".
  for (const auto& c : cases) {
    ScreenModel screen;
    Script script(screen, "", FixedClock);
    screen.Write(" Records added");
    script.vars.status = c.status;
    script.Report();
    EXPECT_EQ(screen.RowText(1), " Records added");
    EXPECT_EQ(screen.RowText(2), c.line);
  }
}

TEST_F(ScriptTest, StatusZeroWritesNoReport) {
  Script script(screen_, "", FixedClock);
  // With status 0 nothing is written and the cursor stays on row 1.
  script.Report();
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.RowText(1), "");
}

TEST_F(ScriptTest, CommandLineSetsTheSwitches) {
  Script script(screen_, "/I /NL", FixedClock);
  EXPECT_TRUE(script.vars.switches.useIndex);
  EXPECT_FALSE(script.vars.switches.deleteAndPack);
  EXPECT_TRUE(script.vars.switches.noListing);
}

struct ProcessResult {
  std::string output;
  int exitStatus = -1;
};

// Reads the command's whole output through popen. exitStatus stays -1 when popen fails or the
// process does not exit normally.
ProcessResult RunCommand(const std::string& command) {
  ProcessResult result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, count);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

// The built program on generated data, its transcript read through a pipe
// and standard input closed, as in CI.
TEST_F(ScriptTest, BuiltProgramWritesAPlainTranscriptThroughAPipe) {
  // Without --output the generator writes xdata1.dat, the file the program appends from.
  ASSERT_EQ(RunCommand(std::string(KORVAL_SAMPLE_DATA_PATH) + " --records 40").exitStatus, 0);
  // Standard input is empty and standard error is merged, so any error text lands in the checked
  // output.
  const ProcessResult run = RunCommand(std::string(KORVAL_DEMO_PATH) + " /nl < /dev/null 2>&1");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output.substr(0, run.output.find('\n')), kBanner);
  // With its output in a pipe, the program must write no escape sequences and no bell.
  EXPECT_EQ(run.output.find('\033'), std::string::npos) << "escape sequence in " << run.output;
  EXPECT_EQ(run.output.find('\a'), std::string::npos);
  ASSERT_FALSE(run.output.empty());
  EXPECT_EQ(run.output.back(), '\n');
}

}  // namespace
}  // namespace demo
