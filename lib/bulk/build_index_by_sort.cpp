// BuildIndexBySort: a complete index for every record of a table, written in
// one pass through an external merge sort instead of key-by-key insertion.
// The new file and the runs file are working files of the build: created
// exclusively, held open from creation on and never reopened by name, so
// that no other build can slip its own file under either name.
#include "bulk/index_build.h"
#include "bulk/runs_file.h"
#include "foundation/host.h"
#include "index/index_header.h"

namespace korval {
namespace {

// The build into a new working file at newFileName, which stays open (in
// newIndex) when the build succeeds; closed when it fails.
StatusCode BuildIntoWorkingFile(IndexHandle templateIndex, TableHandle table,
                                std::string_view newFileName, FileHandle& newIndex) {
  detail::IndexBuild build;
  build.tier = detail::ChooseMemoryTier(detail::CurrentHost().FreeMemory());
  if (build.tier == nullptr) return Status::NotEnoughMemory;
  // Both handles are checked before any file is deleted or created.
  StatusCode status = detail::ReadBuildSources(templateIndex, table, build);
  if (status != 0) return status;

  // A file of the new name is replaced, unless another program has it open.
  status = CreateWorkingFile(detail::WithNul(newFileName), build.newIndex);
  if (status != 0) return status;
  status = detail::WriteEmptyIndexCopy(templateIndex, build.newIndex);
  // A runs file left behind by a failed build is replaced when this build
  // makes its own, once it is sure that no other build holds it.
  if (status == 0) status = detail::MakeRuns(build);
  // A table without records: the empty copy is the complete index.
  if (status == 0 && build.plan.runCount > 0) {
    status = detail::MergeRuns(build);
    if (status == 0) {
      build.runs.Remove();
      status = detail::BuildUpperLevels(build);
    }
  }
  if (status != 0) {
    CloseFile(build.newIndex);
    return status;
  }
  newIndex = build.newIndex;
  return 0;
}

}  // namespace

StatusCode BuildIndexBySort(IndexHandle templateIndex, TableHandle table,
                            std::string_view newFileName) {
  FileHandle newIndex = 0;
  const StatusCode built = BuildIntoWorkingFile(templateIndex, table, newFileName, newIndex);
  if (built != 0) return built;
  return CloseFile(newIndex);
}

StatusCode BuildIndexBySortHeld(IndexHandle templateIndex, TableHandle table,
                                std::string_view newFileName, FileHandle& newIndex) {
  return BuildIntoWorkingFile(templateIndex, table, newFileName, newIndex);
}

namespace detail {

StatusCode HeldRunsFile::Create() {
  Close();
  const StatusCode created = CreateRunsFile(name_, handle_);
  open_ = created == 0;
  return created;
}

StatusCode HeldRunsFile::Remove() {
  if (!open_) return 0;
  const StatusCode removed = DeleteFile(name_);
  Close();
  return removed;
}

void HeldRunsFile::Close() {
  if (open_) CloseFile(handle_);
  open_ = false;
}

}  // namespace detail
}  // namespace korval
