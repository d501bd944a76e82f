// The append step: every 41-byte line of the input becomes a record, with
// its key added at once when the index is maintained while appending.
#include <algorithm>

#include "program_files.h"
#include "script.h"
#include "script_files.h"

namespace demo {

StepEnd Script::Append() {
  InputLines input{std::string(kInputName)};
  vars.record[0] = ' ';
  console_.WriteLine(".append from " + std::string(kInputName));
  console_.Write(" Records added");
  vars.startTime = Now();
  while (input.Read(vars.inputLine)) {
    std::copy_n(vars.inputLine.begin(), vars.record.size() - 1, vars.record.begin() + 1);
    vars.status = korval::AppendRecord(vars.table, vars.record, vars.recordNumber);
    console_.MoveToColumn(15);
    console_.WriteNumber(vars.recordNumber);
    if (vars.status != 0) break;
    if (vars.switches.useIndex) {
      vars.status = korval::AddKey(vars.index, vars.recordNumber, vars.record);
      if (vars.status != 0) break;
    }
  }
  vars.endTime = Now();
  input.Close();
  console_.WriteFormatted(kTimingTemplate, {vars.endTime - vars.startTime});
  console_.EndLine();
  return StepEnd::Finished;
}

}  // namespace demo
