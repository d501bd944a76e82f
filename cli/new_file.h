// A new file the tool writes itself (import's table): built beside its
// target under the library's building name and put in place whole by the
// library, so that the target never names a part of it. Through a symbolic
// link, the target is the file the link names, and the link stays.
#ifndef KORVAL_CLI_NEW_FILE_H
#define KORVAL_CLI_NEW_FILE_H

#include <string>

#include "korval.hpp"

namespace korval::cli {

// Removed when it goes out of scope unless it was put in place.
class NewFile {
 public:
  // A file under the building name that another program has open is
  // another run building the same target: refused in words. One that no
  // program holds is what a run that stopped left, and is removed.
  explicit NewFile(std::string target);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  const std::string& path() const { return path_; }
  // Keeps the file open from the moment it exists until it is placed or
  // removed, so that no other run takes it for a leftover meanwhile.
  void Hold();
  // Commits the file to disk and renames it to its target, which must not exist.
  void Place();

 private:
  std::string target_;
  std::string path_;
  FileHandle held_ = 0;
  bool placed_ = false;
};

// Throws the error of a command that would create target when it exists
// (through a symbolic link: when the file the link names exists).
void RequireAbsent(const std::string& target, const std::string& action);

}  // namespace korval::cli

#endif
