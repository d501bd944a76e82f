// Replacing a file by a new one beside it, through the library's file layer.
#include "cxx/bindings.h"

namespace korval::detail {
namespace {

// The file layer takes names that end with one NUL byte.
std::string LayerName(const std::string& path) { return path + '\0'; }

}  // namespace

void ReplaceFile(const std::string& target, const std::string& replacement) {
  // Renaming never replaces a file, so the old one goes first.
  const StatusCode deleted = DeleteFile(LayerName(target));
  if (deleted != 0 && deleted != Status::FileNotFound) {
    Fail(deleted, target, "replace", "the new file is " + replacement);
  }
  Check(RenameFile(LayerName(replacement), LayerName(target)), target, "replace");
}

void RemoveIfPresent(const std::string& path) { DeleteFile(LayerName(path)); }

}  // namespace korval::detail
