// The order of the script's steps and the transitions between them.
#include <array>
#include <utility>

#include "script.h"

namespace demo {
namespace {

// A test of one switch; with no switch named it always holds.
struct SwitchTest {
  // Points at one bool member of Switches. When it is null, Holds is true whatever the switches.
  bool Switches::*flag = nullptr;
  bool wanted = true;

  bool Holds(const Switches& switches) const { return flag == nullptr || switches.*flag == wanted; }
};

// A step's conditions are built from these, so a new condition needs a new constant here.
constexpr SwitchTest kAlways{};
constexpr SwitchTest kWithIndex{&Switches::useIndex, true};
constexpr SwitchTest kWithoutIndex{&Switches::useIndex, false};
constexpr SwitchTest kWithDeleteAndPack{&Switches::deleteAndPack, true};
constexpr SwitchTest kWithNoListing{&Switches::noListing, true};

struct StepRow {
  Step step;
  StepEnd (Script::*run)();
  SwitchTest runsWhen;  // otherwise the step is passed over with status 0
  // The next step after status 0: whenTrue if nextTest holds, else whenFalse.
  SwitchTest nextTest;
  Step whenTrue;
  Step whenFalse;
  Step onFailure;     // non-zero status
  Step onNoFreeSlot;  // a slot allocation found no free slot
};

// A short name for Report, so that the table's two last columns stay narrow.
constexpr Step R = Step::Report;

// clang-format off
constexpr std::array kSteps{
  //      step                    run                          runs when           next after status 0                                              failure  no slot
  StepRow{Step::Initialise,       &Script::Initialise,         kAlways,            kAlways,            Step::CreateTable,      Step::CreateTable,      R,       R},
  StepRow{Step::CreateTable,      &Script::CreateTable,        kAlways,            kAlways,            Step::UseTable,         Step::UseTable,         R,       R},
  StepRow{Step::UseTable,         &Script::UseTable,           kAlways,            kAlways,            Step::IndexOn,          Step::IndexOn,          R,       R},
  StepRow{Step::IndexOn,          &Script::IndexOn,            kAlways,            kAlways,            Step::SetIndex,         Step::SetIndex,         R,       R},
  StepRow{Step::SetIndex,         &Script::SetIndex,           kAlways,            kAlways,            Step::Append,           Step::Append,           R,       R},
  StepRow{Step::Append,           &Script::Append,             kAlways,            kWithIndex,         Step::DeleteEveryOther, Step::Reindex,          R,       R},
  StepRow{Step::Reindex,          &Script::Reindex,            kWithoutIndex,      kAlways,            Step::DeleteEveryOther, Step::DeleteEveryOther, R,       R},
  StepRow{Step::DeleteEveryOther, &Script::DeleteEveryOther,   kWithDeleteAndPack, kWithDeleteAndPack, Step::Pack,             Step::Count,            R,       R},
  StepRow{Step::Pack,             &Script::Pack,               kWithDeleteAndPack, kAlways,            Step::Count,            Step::Count,            R,       R},
  StepRow{Step::Count,            &Script::Count,              kAlways,            kAlways,            Step::CheckListing,     Step::CheckListing,     R,       R},
  StepRow{Step::CheckListing,     &Script::CheckListing,       kAlways,            kWithNoListing,     Step::Report,           Step::List,             R,       R},
  StepRow{Step::List,             &Script::List,               kAlways,            kAlways,            Step::Report,           Step::Report,           R,       R},
};
// clang-format on

// Every step but Report has its row, at the step's own place.
constexpr bool RowsInStepOrder() {
  // RowOf indexes kSteps by the enum's value, so row i must hold step i.
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (kSteps[i].step != static_cast<Step>(i)) return false;
  }
  // Report has no row and so must never reach RowOf. Run stops before it does.
  return kSteps.size() == static_cast<std::size_t>(Step::Report);
}
static_assert(RowsInStepOrder());

const StepRow& RowOf(Step step) { return kSteps[static_cast<std::size_t>(step)]; }

}  // namespace

// The switches are read once here, so changing vars.commandLine afterwards does not change them.
Script::Script(Console& console, std::string commandLine, Clock clock)
    : console_(console), clock_(clock) {
  vars.commandLine = std::move(commandLine);
  vars.switches = ReadSwitches(vars.commandLine);
}

bool StepRuns(Step step, const Switches& switches) { return RowOf(step).runsWhen.Holds(switches); }

// Stopped is checked before status, so running out of slots leads to the no-slot column even when
// status is 0. With status 0, Append goes to DeleteEveryOther when useIndex is set and to Reindex
// otherwise.
Step NextStep(Step step, StepEnd end, korval::StatusCode status, const Switches& switches) {
  const StepRow& row = RowOf(step);
  if (end == StepEnd::Stopped) return row.onNoFreeSlot;
  if (status != 0) return row.onFailure;
  return row.nextTest.Holds(switches) ? row.whenTrue : row.whenFalse;
}

korval::StatusCode Script::Run() {
  Banner();
  Step step = Step::Initialise;
  while (step != Step::Report) {
    const StepRow& row = RowOf(step);
    // A step is reached only after a status of 0, so a step that is passed over leaves status at 0
    // and the table chooses the next step. Without deleteAndPack, DeleteEveryOther is skipped and
    // its next test sends the script straight to Count, past Pack.
    const StepEnd end = StepRuns(step, vars.switches) ? (this->*row.run)() : StepEnd::Finished;
    step = NextStep(step, end, vars.status, vars.switches);
  }
  // Every path ends here, so the report and the closing always happen once, whichever step ended
  // the script.
  Report();
  Close();
  return vars.status;
}

}  // namespace demo
