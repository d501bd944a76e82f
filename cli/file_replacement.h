// New files are written under a temporary name beside the file they become,
// made to reach the disk, and then renamed onto their final name in one
// step: at every moment that name holds the old file or the new one, never
// neither and never part of one.
#ifndef KORVAL_CLI_FILE_REPLACEMENT_H
#define KORVAL_CLI_FILE_REPLACEMENT_H

#include <string>
#include <string_view>

namespace korval::cli {

// A temporary file beside its target, deleted when this goes out of scope
// unless it was put in place.
class TemporaryFile {
 public:
  // The name is the target's with the role and the process number added,
  // so two runs never share one; a file left under it by an earlier run
  // that was stopped is removed.
  TemporaryFile(const std::string& target, std::string_view role);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }

  // Commits the file to disk; ReplaceTarget and CreateTarget do this first.
  void Commit() const;
  // Renames the file over its target, which it replaces.
  void ReplaceTarget();
  // Renames the file to its target, which must not exist.
  void CreateTarget();

 private:
  std::string target_;
  std::string path_;
  bool placed_ = false;
};

// Throws the error of a command that would create target when it exists.
void RequireAbsent(const std::string& target, const std::string& action);

// The name under which a replaced file is kept when a backup is asked for.
std::string BackupName(const std::string& target);
// Keeps the file at target also under BackupName(target), which must not
// exist: a second name for the same file where the file system allows it,
// a copy otherwise. The file at target is not touched.
void KeepBackup(const std::string& target);

}  // namespace korval::cli

#endif
