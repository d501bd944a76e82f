// The demonstration's fixed script: the program variables and one function
// per step. The order of the steps and where each leads lives in one table
// (script_flow.cpp); a step only does its own work and leaves its result in
// status.
#ifndef KORVAL_DEMO_SCRIPT_H
#define KORVAL_DEMO_SCRIPT_H

#include <array>
#include <cstdint>
#include <string>

#include "clock.h"
#include "console.h"
#include "korval.h"
#include "switches.h"

namespace demo {

struct ProgramVariables {
  std::string commandLine;  // leading blanks removed, a-z upper-cased
  Switches switches;        // useIndex is the use-index flag
  korval::StatusCode status = 0;
  korval::TableHandle table = 0;
  korval::IndexHandle index = 0;
  korval::RecordNumber recordNumber = 0;
  std::int32_t counter = 0;  // of the delete and count steps
  float startTime = 0;       // clock readings, seconds since midnight
  float endTime = 0;
  std::array<std::uint8_t, 40> record{};     // delete flag, then PARTNO DESC COST PKGQTY STATUS
  std::array<std::uint8_t, 41> inputLine{};  // 39 field bytes, then CR LF
  std::array<std::uint8_t, 8> previousPartNumber{};
  std::string tableName;
  std::string indexName;
  std::string keyExpression;
  std::array<korval::FieldDef, 5> fields{};
  // Filled by the error report.
  std::int16_t extendedError = 0;
  std::int16_t errorClass = 0;
  std::int16_t action = 0;
  std::int16_t locus = 0;
};

// The steps in script order; Report is where every path ends.
enum class Step {
  Initialise,
  CreateTable,
  UseTable,
  IndexOn,
  SetIndex,
  Append,
  Reindex,
  DeleteEveryOther,
  Pack,
  Count,
  CheckListing,
  List,
  Report,
};

// How a step ended besides its status: Stopped when a slot allocation found
// no free slot, which ends the script without a report of its own.
enum class StepEnd { Finished, Stopped };

// Whether step does its work under these switches; otherwise it is passed
// over with status 0.
bool StepRuns(Step step, const Switches& switches);
// The step that follows step, which ended as end with status. Report is
// where every path ends.
Step NextStep(Step step, StepEnd end, korval::StatusCode status, const Switches& switches);

class Script {
 public:
  Script(Console& console, std::string commandLine, Clock clock = SecondsSinceMidnight);

  // Writes the banner, runs the steps from Initialise until one leads to
  // Report, reports a non-zero status, closes the table and the index, and
  // returns the final status.
  korval::StatusCode Run();

  void Banner();
  StepEnd Initialise();
  StepEnd CreateTable();
  StepEnd UseTable();
  StepEnd IndexOn();
  StepEnd SetIndex();
  StepEnd Append();
  StepEnd Reindex();
  StepEnd DeleteEveryOther();
  StepEnd Pack();
  StepEnd Count();
  StepEnd CheckListing();
  StepEnd List();
  // The one-line error report with the extended error information, when the
  // status is not 0.
  void Report();
  // Closes the table and the index, whether or not they were ever opened.
  void Close();

  ProgramVariables vars;

 private:
  float Now() const { return clock_(); }

  Console& console_;
  Clock clock_;
};

}  // namespace demo

#endif
