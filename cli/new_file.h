// A new file the tool writes itself (import's table): built beside its
// target under the library's building name and put in place whole by the
// library, so that the target never names a part of it.
#ifndef KORVAL_CLI_NEW_FILE_H
#define KORVAL_CLI_NEW_FILE_H

#include <string>

namespace korval::cli {

// Removed when it goes out of scope unless it was put in place.
class NewFile {
 public:
  // A file left under the building name by a run that stopped is removed.
  explicit NewFile(std::string target);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  const std::string& path() const { return path_; }
  // Commits the file to disk and renames it to its target, which must not exist.
  void Place();

 private:
  std::string target_;
  std::string path_;
  bool placed_ = false;
};

// Throws the error of a command that would create target when it exists.
void RequireAbsent(const std::string& target, const std::string& action);

}  // namespace korval::cli

#endif
