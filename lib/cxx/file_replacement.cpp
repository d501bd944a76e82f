// Replacing files by new ones built beside them, all or none, through the
// library's file layer.
#include "cxx/bindings.h"

namespace korval::detail {
namespace {

// The file layer takes names that end with one NUL byte.
std::string LayerName(const std::string& path) { return path + '\0'; }

StatusCode Rename(const std::string& from, const std::string& to) {
  return RenameFile(LayerName(from), LayerName(to));
}

// Where a target waits while its replacement is put in its place.
std::string Aside(const std::string& path) { return path + ".$old"; }

}  // namespace

std::string Beside(const std::string& path) { return path + ".$$$"; }

void RemoveIfPresent(const std::string& path) { DeleteFile(LayerName(path)); }

void ReplaceFiles(const std::vector<std::string>& targets) {
  // Renaming never replaces a file, so the targets move aside first, the
  // new files take their names, and only then are the old ones deleted: a
  // failure between moves the files back, leaving every old file in place.
  for (const std::string& target : targets) RemoveIfPresent(Aside(target));
  StatusCode failed = 0;
  std::string failedFile;
  std::size_t movedAside = 0;
  while (failed == 0 && movedAside < targets.size()) {
    const std::string& target = targets[movedAside];
    failed = Rename(target, Aside(target));
    if (failed == 0) ++movedAside;
    failedFile = target;
  }
  std::size_t movedIn = 0;
  while (failed == 0 && movedIn < targets.size()) {
    const std::string& target = targets[movedIn];
    failed = Rename(Beside(target), target);
    if (failed == 0) ++movedIn;
    failedFile = Beside(target);
  }
  if (failed == 0) {
    for (const std::string& target : targets) RemoveIfPresent(Aside(target));
    return;
  }
  while (movedIn > 0) {
    --movedIn;
    Rename(targets[movedIn], Beside(targets[movedIn]));
  }
  while (movedAside > 0) {
    --movedAside;
    Rename(Aside(targets[movedAside]), targets[movedAside]);
  }
  Fail(failed, failedFile, "replace", "the old files were kept");
}

}  // namespace korval::detail
