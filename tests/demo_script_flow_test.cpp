/*
 * Tests the script's step table without running any step. NextStep picks the step after a given
 * one from how it ended, its status and the switches, and StepRuns says whether a step does work
 * under those switches. StepsRun walks the table from Initialise to Report as if every step
 * succeeded, keeping only the steps that run, so each switch set maps to one fixed sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script.h"

namespace demo {
namespace {

using enum Step;

// The steps that do their work on a run where every one answers status 0.
std::vector<Step> StepsRun(const Switches& switches) {
  std::vector<Step> run;
  // Report ends the walk and is not recorded.
  for (Step step = Initialise; step != Report;
       step = NextStep(step, StepEnd::Finished, 0, switches)) {
    // A step can be reached without running, so only the steps StepRuns accepts are recorded.
    if (StepRuns(step, switches)) run.push_back(step);
    // The limit turns a cycle into a failed comparison instead of an endless loop.
    if (run.size() > 20) break;  // a cycle in the table
  }
  return run;
}

TEST(ScriptFlow, SwitchesChooseTheStepsThatRun) {
  const struct {
    const char* commandLine;
    std::vector<Step> steps;
  } cases[] = {
      {"",
       {Initialise, CreateTable, UseTable, IndexOn, SetIndex, Append, Reindex, Count, CheckListing,
        List}},
      {"/I",
       {Initialise, CreateTable, UseTable, IndexOn, SetIndex, Append, Count, CheckListing, List}},
      {"/DP",
       {Initialise, CreateTable, UseTable, IndexOn, SetIndex, Append, Reindex, DeleteEveryOther,
        Pack, Count, CheckListing, List}},
      {"/I /DP",
       {Initialise, CreateTable, UseTable, IndexOn, SetIndex, Append, DeleteEveryOther, Pack, Count,
        CheckListing, List}},
      {"/NL",
       {Initialise, CreateTable, UseTable, IndexOn, SetIndex, Append, Reindex, Count,
        CheckListing}},
      {"/I /DP /NL",
       {Initialise, CreateTable, UseTable, IndexOn, SetIndex, Append, DeleteEveryOther, Pack, Count,
        CheckListing}},
  };
  // "/I" drops Reindex, "/DP" adds DeleteEveryOther and Pack before Count, and "/NL" drops List.
  // CheckListing runs in every case.
  for (const auto& c : cases) {
    EXPECT_EQ(StepsRun(ReadSwitches(c.commandLine)), c.steps)
        << "switches \"" << c.commandLine << "\"";
  }
}

// Every failure and every missing slot ends the script at once, with any switches.
TEST(ScriptFlow, FailureOrNoFreeSlotGoesStraightToTheReport) {
  for (const char* commandLine : {"", "/I /DP", "/NL"}) {
    const Switches switches = ReadSwitches(commandLine);
    // Steps are visited by their enum values, which assumes that Report comes after every other
    // step.
    for (Step step = Initialise; step != Report;
         step = static_cast<Step>(static_cast<int>(step) + 1)) {
      // A positive status (233), a negative one (-2), or a step that stopped must lead straight to
      // Report from any step.
      EXPECT_EQ(NextStep(step, StepEnd::Finished, 233, switches), Report) << static_cast<int>(step);
      EXPECT_EQ(NextStep(step, StepEnd::Finished, -2, switches), Report) << static_cast<int>(step);
      EXPECT_EQ(NextStep(step, StepEnd::Stopped, 0, switches), Report) << static_cast<int>(step);
    }
  }
}

}  // namespace
}  // namespace demo
