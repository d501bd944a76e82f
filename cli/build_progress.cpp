/*
 * Follows builds that run inside one library call. PlaceSortRunsBeside picks the sort's scratch
 * directory through KORTMP. BuildMeter returns a closure that is polled on every draw. Each time,
 * it finds the current file from which building_path files exist, then reports either the pages
 * written to an index or the bytes the process has read since that file's build began.
 */
#include "build_progress.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "io_meter.h"
#include "korval.hpp"

namespace korval::cli {
namespace {

constexpr char kSortDirectoryVariable[] = "KORTMP";
constexpr std::int64_t kKilobyte = 1024;
// A new index holds its header page and an empty root page until the sort
// has read every key.
constexpr std::int64_t kEmptyIndexSize = 2 * 512;

}  // namespace

void PlaceSortRunsBeside(const std::string& path) {
  const char* directory = std::getenv(kSortDirectoryVariable);
  // A nonempty KORTMP set by the user is left alone; an empty one counts as unset.
  if (directory != nullptr && *directory != '\0') return;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent, so KORTMP stays unset.
  if (!parent.empty()) ::setenv(kSortDirectoryVariable, parent.c_str(), 1);
}

ProgressBar::Meter BuildMeter(std::vector<BuiltFile> files, std::int64_t readBytes) {
  // Only the drawing thread calls the meter: the state needs no lock.
  struct Step {
    std::size_t file = 0;
    std::int64_t readAtStart = BytesReadByProcess();
  };
  auto step = std::make_shared<Step>();
  // At least 1 kB, so the total is never zero: a readBytes of 500 gives 1.
  const std::int64_t total = std::max<std::int64_t>(readBytes / kKilobyte, 1);
  return [files = std::move(files), step, total] {
    std::size_t current = step->file;
    // Only moves forward, to the latest listed file whose building file exists.
    while (current + 1 < files.size() &&
           std::filesystem::exists(building_path(files[current + 1].target))) {
      ++current;
    }
    // Step{current} re-reads BytesReadByProcess, so reads are counted from the start of the new
    // file's build.
    if (current != step->file) *step = Step{current};
    const BuiltFile& file = files[current];
    const std::int64_t written = FileSize(building_path(file.target));
    // Past 1,024 bytes the sort has finished reading and is writing pages. The reading then has no
    // total, since the final size is not known.
    if (file.index && written > kEmptyIndexSize) {
      return ProgressReading{"writing " + file.target, written / kKilobyte, 0};
    }
    const std::int64_t read = (BytesReadByProcess() - step->readAtStart) / kKilobyte;
    return ProgressReading{
        (file.index ? "sorting the keys of " : "copying the live records of ") + file.target,
        std::clamp<std::int64_t>(read, 0, total), total};
  };
}

}  // namespace korval::cli
