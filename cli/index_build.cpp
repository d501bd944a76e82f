#include "index_build.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "io_meter.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

constexpr char kSortDirectoryVariable[] = "KORTMP";
constexpr char kRunsFileName[] = "$<RUNS>$.TMP";
constexpr std::int64_t kPageSize = 512;
// A new index holds its header page and an empty root page.
constexpr std::int64_t kEmptyIndexSize = 2 * kPageSize;
// A sort element: the user key, the duplicate suffix and a 3-byte record number.
constexpr int kSortElementExtra = 5;

std::filesystem::path RunsFilePath() {
  const char* directory = std::getenv(kSortDirectoryVariable);
  if (directory == nullptr || *directory == '\0') return kRunsFileName;
  return std::filesystem::path(directory) / kRunsFileName;
}

}  // namespace

void PlaceSortRunsBeside(const std::string& indexPath) {
  const char* directory = std::getenv(kSortDirectoryVariable);
  if (directory != nullptr && *directory != '\0') return;
  const std::filesystem::path parent = std::filesystem::path(indexPath).parent_path();
  if (!parent.empty()) ::setenv(kSortDirectoryVariable, parent.c_str(), 1);
}

void BuildIndexInto(const OpenedIndex& templateIndex, const OpenedTable& table,
                    const TemporaryFile& newIndex, bool showProgress) {
  // The build is one library call: follow it by the files it writes, first
  // the sorted runs of sort elements, then the leaf pages of the new index.
  const std::int64_t records = table.RecordCount();
  const std::int64_t elementSize = templateIndex.keyLength() + kSortElementExtra;
  const std::int64_t entriesPerPage = templateIndex.Header().maxEntries;
  const std::filesystem::path runsFile = RunsFilePath();
  const std::filesystem::path newFile = newIndex.path();
  ProgressBar progress(showProgress, "keys", [=] {
    const std::int64_t written = FileSize(newFile);
    if (written <= kEmptyIndexSize) {
      return ProgressReading{"sorting keys", FileSize(runsFile) / elementSize, records};
    }
    return ProgressReading{"writing index pages", (written / kPageSize - 1) * entriesPerPage,
                           records};
  });
  Require(BuildIndexBySort(templateIndex.handle(), table.handle(), newIndex.path()),
          newIndex.target(), "building the index of " + table.path() + " by sort");
}

}  // namespace korval::cli
