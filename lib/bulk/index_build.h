// The index build by external sort, phase by phase. BuildIndexBySort makes
// an empty copy of the template index, then:
//   MakeRuns          reads the table in batches, builds every record's key
//                     and writes sorted runs to the runs file;
//   MergeRuns         merges the runs straight into full leaf pages of the
//                     new file, numbering equal keys as they come;
//   BuildUpperLevels  builds the levels above the leaves bottom-up and
//                     writes the root, key counter and next free page.
// The template and the table are checked before any file is touched. Every
// phase allocates its own buffers and closes every file it opens
// before it returns, whatever the outcome.
#ifndef KORVAL_BULK_INDEX_BUILD_H
#define KORVAL_BULK_INDEX_BUILD_H

#include <cstdint>
#include <string>

#include "bulk/sort_plan.h"
#include "bulk/table_source.h"
#include "foundation/library_state.h"
#include "korval.h"

namespace korval::detail {

// The runs file of one build, open from its creation until the build is
// over. A build that ends well removes it; one that fails leaves it, closed,
// for the next build to recognise as a leftover (no one holds it) and replace.
class HeldRunsFile {
 public:
  HeldRunsFile() = default;
  HeldRunsFile(const HeldRunsFile&) = delete;
  HeldRunsFile& operator=(const HeldRunsFile&) = delete;
  ~HeldRunsFile() { Close(); }

  // 32 when builds hold every runs file name of the directory; DOS codes.
  StatusCode Create();
  FileHandle handle() const { return handle_; }
  // Removes the file (by its name, which no other build touches while it is
  // held), then closes it; the status of the removal.
  StatusCode Remove();
  void Close();

 private:
  std::string name_;  // with its NUL
  FileHandle handle_ = 0;
  bool open_ = false;
};

struct IndexBuild {
  const MemoryTier* tier = nullptr;
  HeldRunsFile runs;
  FileHandle newIndex = 0;  // the new index file, open from its creation on
  // Filled by ReadBuildSources.
  const IndexSlot* templateIndex = nullptr;
  TableSource table;
  std::int32_t userKeyLength = 0;    // L
  std::int32_t storedKeyLength = 0;  // K = L + 2
  std::int32_t maxEntries = 0;       // entries per node page
  // Filled by MakeRuns.
  RunPlan plan;
  std::uint32_t keyCount = 0;
  // Filled by MergeRuns.
  std::int32_t leafPages = 0;
};

// Checks the template index and the table and fills in what the build
// learns from them; touches no file. 219, 222; 240 template without a
// usable key descriptor; 244 record length 0 or above 32767.
StatusCode ReadBuildSources(IndexHandle templateIndex, TableHandle table, IndexBuild& build);

// Sizes the runs and writes them. A table without records writes no runs
// file and leaves plan.runCount 0. 8 (sizing); 208 the index would need
// more than 65534 pages; 223 a key beginning with byte 0 or 255; codes of
// the key builder; 32 every runs file name held by other builds; -2 and
// DOS codes. The runs file stays open in build.runs.
StatusCode MakeRuns(IndexBuild& build);

// Merges the runs into the leaf pages of the new file from page 1 on. 201 a
// key occurring more than 65536 times (found before its entry is written);
// 8; -2 and DOS codes.
StatusCode MergeRuns(IndexBuild& build);

// Builds the levels above the leaves and writes the header fields. 8; 249 a
// page read back holds more entries than a page can; -2 and DOS codes.
StatusCode BuildUpperLevels(const IndexBuild& build);

}  // namespace korval::detail

#endif
