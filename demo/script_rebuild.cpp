// The rebuild step: a fresh index is built by sort under a temporary name
// and replaces catalog.dex.
#include "program_files.h"
#include "script.h"
#include "script_files.h"

namespace demo {

StepEnd Script::Reindex() {
  console_.WriteLine(".set index to " + vars.indexName);
  console_.Write(".reindex");
  DeleteIfPresent(kRebuildName);
  vars.status = korval::CreateEmptyIndexCopy(vars.index, kRebuildName);
  vars.startTime = Now();
  if (vars.status == 0)
    vars.status = korval::BuildIndexBySort(vars.index, vars.table, kRebuildName);
  vars.endTime = Now();
  console_.WriteFormatted(kTimingTemplate, {vars.endTime - vars.startTime});
  console_.EndLine();
  // A failed build is reported and catalog.dex stays as it was, rather than
  // being replaced by a partial file.
  if (vars.status != 0) return StepEnd::Finished;
  vars.status = korval::CloseIndex(vars.index);
  if (vars.status == 0) ReplaceNamedFile(std::string(kRebuildName), vars.indexName);
  vars.index = korval::AllocIndexSlot();
  if (vars.index == -1) return StepEnd::Stopped;
  vars.status = korval::OpenIndex(vars.indexName, vars.index, vars.table, 2);
  return StepEnd::Finished;
}

}  // namespace demo
