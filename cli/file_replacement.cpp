/*
 * Writes new files under a temporary name and moves them onto their final name only after a commit
 * to disk. TemporaryFile removes any stale file at its name when constructed. When destroyed, it
 * removes its file unless ReplaceTarget or CreateTarget succeeded. Both of those call Commit
 * before renaming and set placed_ only after the rename returns. KeepBackup gives the target a
 * second name before it is replaced.
 */
#include "file_replacement.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "korval.h"
#include "tool_error.h"

namespace korval::cli {
namespace {

// Passed as the open mode when Commit opens the temporary file.
constexpr std::int16_t kReadOnlyMode = 0x40;

// The file layer takes names that end with one NUL byte.
std::string LayerName(const std::string& path) { return path + '\0'; }

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target, std::string_view role)
    : target_(target),
      path_(target + "." + std::string(role) + "-" + std::to_string(::getpid()) + ".tmp") {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

TemporaryFile::~TemporaryFile() {
  if (placed_) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void TemporaryFile::Commit() const {
  FileHandle handle = 0;
  std::int32_t size = 0;
  Require(OpenFile(LayerName(path_), kReadOnlyMode, handle, size), path_,
          "committing the new file to disk");
  const StatusCode committed = CommitFile(handle, 1);
  const StatusCode closed = CloseFile(handle);
  // The handle is closed even when the commit failed, and the commit's error is reported ahead of
  // the close's.
  Require(committed != 0 ? committed : closed, path_, "committing the new file to disk");
}

void TemporaryFile::ReplaceTarget() {
  Commit();
  std::error_code error;
  std::filesystem::rename(path_, target_, error);
  if (error) throw ToolError(target_, "replacing it by " + path_, error.message());
  placed_ = true;
}

void TemporaryFile::CreateTarget() {
  Commit();
  RequireAbsent(target_, "creating it");
  // The library's rename never replaces an existing file.
  Require(RenameFile(LayerName(path_), LayerName(target_)), target_,
          "renaming " + path_ + " to it");
  placed_ = true;
}

void RequireAbsent(const std::string& target, const std::string& action) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symbolic link at target also counts as
  // present.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ignored))) {
    throw ToolError(target, action, StatusReason(Status::FileAlreadyExists));
  }
}

std::string BackupName(const std::string& target) { return target + ".bak"; }

void KeepBackup(const std::string& target) {
  const std::string backup = BackupName(target);
  RequireAbsent(backup, "keeping a backup of " + target);
  std::error_code error;
  std::filesystem::create_hard_link(target, backup, error);
  if (!error) return;
  // When the file system refuses a hard link, a copy is made instead.
  std::filesystem::copy_file(target, backup, error);
  if (error) throw ToolError(backup, "keeping a backup of " + target, error.message());
}

}  // namespace korval::cli
