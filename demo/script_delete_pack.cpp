// The delete and pack steps: every second record in key order is marked
// deleted, then the table is packed and both files are replaced.
#include "program_files.h"
#include "script.h"
#include "script_files.h"

namespace demo {

// FirstRecord lands on a kept record. Each pass then steps once to a record it marks deleted and
// once more past a kept one. With five records in key order, the 2nd and 4th are deleted.
StepEnd Script::DeleteEveryOther() {
  console_.WriteLine(".delete for mod(recno(),2)=0");
  console_.Write(" Records deleted");
  vars.status = korval::FirstRecord(vars.index, vars.table, vars.record);
  while (vars.status == 0) {
    vars.status = korval::NextRecord(vars.index, vars.table, vars.record);
    if (vars.status != 0) break;
    vars.status = korval::CurrentRecordNumber(vars.index, vars.recordNumber);
    if (vars.status == 0) vars.status = korval::MarkRecordDeleted(vars.table, vars.recordNumber);
    // The counter goes up even when the marking failed, since the increment does not depend on
    // status.
    vars.counter += 1;
    console_.MoveToColumn(17);
    console_.WriteNumber(vars.counter);
    if (vars.status == 0) vars.status = korval::NextRecord(vars.index, vars.table, vars.record);
  }
  // Either NextRecord call can meet the end of the index, which is the loop's normal end.
  if (vars.status == korval::Status::EndOfIndex) vars.status = 0;
  console_.EndLine();
  return StepEnd::Finished;
}

StepEnd Script::Pack() {
  console_.Write(".pack");
  // Leftovers from an earlier run are removed so that packing starts with both target names free.
  DeleteIfPresent(kPackedTableName);
  DeleteIfPresent(kPackedIndexName);
  vars.startTime = Now();
  vars.status = korval::PackTable(vars.table, vars.index, kPackedTableName, kPackedIndexName);
  vars.endTime = Now();
  console_.WriteFormatted(" (####.# secs, includes reindex)", {vars.endTime - vars.startTime});
  console_.EndLine();
  if (vars.status != 0) return StepEnd::Finished;

  // Each file is closed before its packed copy is renamed over it. The first non-zero status stops
  // the sequence and is reported.
  vars.status = korval::CloseTable(vars.table);
  if (vars.status != 0) return StepEnd::Finished;
  ReplaceNamedFile(std::string(kPackedTableName), vars.tableName);
  vars.status = korval::CloseIndex(vars.index);
  if (vars.status != 0) return StepEnd::Finished;
  ReplaceNamedFile(std::string(kPackedIndexName), vars.indexName);

  // The closed handles are replaced by fresh slots. A result of -1 stops the script, and since
  // status is still 0 from the closes, no error line is printed.
  vars.table = korval::AllocTableSlot();
  if (vars.table == -1) return StepEnd::Stopped;
  vars.status = korval::OpenTable(vars.tableName, vars.table, 2);
  if (vars.status != 0) return StepEnd::Finished;
  vars.index = korval::AllocIndexSlot();
  if (vars.index == -1) return StepEnd::Stopped;
  vars.status = korval::OpenIndex(vars.indexName, vars.index, vars.table, 2);
  return StepEnd::Finished;
}

}  // namespace demo
