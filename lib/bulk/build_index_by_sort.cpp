// BuildIndexBySort: a complete index for every record of a table, written in
// one pass through an external merge sort instead of key-by-key insertion.
#include "bulk/index_build.h"
#include "bulk/runs_file.h"
#include "foundation/host.h"

namespace korval {

StatusCode BuildIndexBySort(IndexHandle templateIndex, TableHandle table,
                            std::string_view newFileName) {
  detail::IndexBuild build;
  build.tier = detail::ChooseMemoryTier(detail::CurrentHost().FreeMemory());
  if (build.tier == nullptr) return Status::NotEnoughMemory;
  // Both handles are checked before any file is deleted or created.
  StatusCode status = detail::ReadBuildSources(templateIndex, table, build);
  if (status != 0) return status;

  // A runs file left behind by a failed build is removed first.
  const std::string runsName = detail::RunsFileName();
  build.runsFile = detail::WithNul(runsName);
  if (FileExists(runsName) == -1) {
    const StatusCode deleted = DeleteFile(build.runsFile);
    if (deleted != 0) return deleted;
  }
  build.newIndexFile = detail::WithNul(newFileName);
  if (FileExists(newFileName) == -1) DeleteFile(build.newIndexFile);
  status = CreateEmptyIndexCopy(templateIndex, newFileName);
  if (status != 0) return status;

  status = detail::MakeRuns(build);
  if (status != 0) return status;
  // A table without records: the empty copy is the complete index.
  if (build.plan.runCount == 0) return 0;
  status = detail::MergeRuns(build);
  if (status != 0) return status;
  DeleteFile(build.runsFile);
  return detail::BuildUpperLevels(build);
}

}  // namespace korval
