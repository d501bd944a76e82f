// New files put in place of old ones, or under new names, whole: each is
// built beside its target, committed to disk, and renamed into place in one
// step, so that at every moment a name holds its old file or the whole new
// one.
#include <string>
#include <vector>

#include "cxx/bindings.h"

namespace korval {
namespace detail {
namespace {

constexpr std::int16_t kForce = 1;

// The file layer takes names that end with one NUL byte.
std::string LayerName(const std::string& path) { return path + '\0'; }

// The second name that keeps a target's old file while its new one is put
// in place: the way back after a failure, or the backup asked for.
std::string KeptName(const std::string& target, std::string_view backupSuffix) {
  return target + (backupSuffix.empty() ? std::string(".$old") : std::string(backupSuffix));
}

// A renamed file that never reached the disk could be found empty after a
// power cut, under the name that held the old file.
void CommitToDisk(const std::string& path, FileHandle held, const std::string& target) {
  if (held != 0) return Check(CommitFile(held, kForce), target, "commit the new file");
  FileHandle handle = 0;
  std::int32_t size = 0;
  Check(OpenFile(LayerName(path), OpenModeFor(true), handle, size), target, "commit the new file");
  const StatusCode committed = CommitFile(handle, kForce);
  const StatusCode closed = CloseFile(handle);
  Check(committed != 0 ? committed : closed, target, "commit the new file");
}

}  // namespace

void RemoveIfPresent(const std::string& path) { DeleteFile(LayerName(path)); }

std::string LinkedFile(const std::string& path, std::string_view action) {
  std::string target;
  Check(FollowLinks(LayerName(path), target), path, action);
  return target;
}

void PlaceNewFile(const std::string& built, FileHandle held, const std::string& target) {
  CommitToDisk(built, held, target);
  // RenameFile never replaces a file: a target that appeared meanwhile stays.
  if (FileExists(target) == -1) {
    Fail(Status::FileAlreadyExists, target, "put the new file in place");
  }
  Check(RenameFile(LayerName(built), LayerName(target)), target, "put the new file in place");
}

void ReplaceFiles(const std::vector<std::string>& targets, const std::vector<FileHandle>& held,
                  std::string_view backupSuffix) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    CommitToDisk(building_path(targets[i]), i < held.size() ? held[i] : FileHandle{0}, targets[i]);
  }
  StatusCode failed = 0;
  std::string failedFile;
  // Each old file gets its second name, then each new file takes its
  // target's name in one rename; the old files stay under the second name
  // until every target has its new file.
  std::size_t kept = 0;
  for (; failed == 0 && kept < targets.size(); ++kept) {
    const std::string& target = targets[kept];
    // A run that stopped may have left one; the file at the target is whole.
    if (backupSuffix.empty()) RemoveIfPresent(KeptName(target, backupSuffix));
    failed = LinkFile(LayerName(target), LayerName(KeptName(target, backupSuffix)));
    if (failed != 0) {
      failedFile = target;
      break;
    }
  }
  std::size_t replaced = 0;
  for (; failed == 0 && replaced < targets.size(); ++replaced) {
    const std::string& target = targets[replaced];
    failed = ReplaceFile(LayerName(building_path(target)), LayerName(target));
    if (failed != 0) {
      failedFile = target;
      break;
    }
  }
  if (failed == 0) {
    if (backupSuffix.empty()) {
      for (const std::string& target : targets) RemoveIfPresent(KeptName(target, backupSuffix));
    }
    return;
  }
  // Back to the old set: every old file is renamed over its new one, again
  // in one step each. One that cannot be stays under its second name.
  std::string stranded;
  for (std::size_t k = kept; k-- > 0;) {
    const std::string& target = targets[k];
    const std::string keptName = KeptName(target, backupSuffix);
    if (k >= replaced) {
      RemoveIfPresent(keptName);
    } else if (ReplaceFile(LayerName(keptName), LayerName(target)) != 0) {
      stranded += (stranded.empty() ? "" : ", ") + keptName;
    }
  }
  Fail(failed, failedFile, "replace",
       stranded.empty() ? "the old files were kept"
                        : "not every old file could be put back; they stay as " + stranded);
}

}  // namespace detail

std::string building_path(std::string_view path) { return std::string(path) + ".$$$"; }

void place_new_file(std::string_view built, std::string_view path) {
  detail::PlaceNewFile(std::string(built), 0, std::string(path));
}

}  // namespace korval
