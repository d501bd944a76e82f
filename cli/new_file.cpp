/*
 * Resolves a target through symbolic links and derives its building path beside it. Construction
 * probes that path with a deny-all open: a sharing violation means another run has it open and is
 * refused; a successful open means a leftover, which is closed and removed. Hold reopens it with
 * deny-none, so another run's probe fails while this run works. Place renames it onto the target
 * through the library, and the destructor removes it unless Place succeeded, then closes any held
 * handle.
 */
#include "new_file.h"

#include <filesystem>
#include <system_error>

#include "tool_error.h"

namespace korval::cli {
namespace {

constexpr std::int16_t kReadDenyAll = 0x10;
constexpr std::int16_t kReadDenyNone = 0x40;

void RemoveIfPresent(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The layer's path arguments are passed with an explicit trailing NUL byte added to the string.
std::string LayerName(const std::string& path) { return path + '\0'; }

// The file path leads to, symbolic links followed.
std::string LinkedFile(const std::string& path, const std::string& action) {
  std::string target;
  Require(FollowLinks(LayerName(path), target), path, action);
  return target;
}

}  // namespace

NewFile::NewFile(std::string target)
    : target_(LinkedFile(target, "creating the file")), path_(building_path(target_)) {
  FileHandle handle = 0;
  std::int32_t size = 0;
  // Deny-all succeeds only if no other program has the file open, which is how a live build is
  // told from a leftover.
  const StatusCode opened = OpenFile(LayerName(path_), kReadDenyAll, handle, size);
  if (opened == Status::SharingViolation) {
    throw ToolError(target, "creating the file",
                    "another program is building it: " + path_ + " is open there");
  }
  if (opened == 0) {
    CloseFile(handle);
    RemoveIfPresent(path_);
  }
}

NewFile::~NewFile() {
  if (!placed_) RemoveIfPresent(path_);
  if (held_ != 0) CloseFile(held_);
}

void NewFile::Hold() {
  std::int32_t size = 0;
  Require(OpenFile(LayerName(path_), kReadDenyNone, held_, size), path_, "holding the new file");
}

void NewFile::Place() {
  Doing(target_, "renaming " + path_ + " to it", [&] { place_new_file(path_, target_); });
  // Set only after the rename returns, so a throwing rename still leaves the destructor to remove
  // the building file.
  placed_ = true;
}

void RequireAbsent(const std::string& target, const std::string& action) {
  std::error_code ignored;
  // Errors from symlink_status are ignored, so a path whose status cannot be read counts as
  // absent.
  if (std::filesystem::exists(
          std::filesystem::symlink_status(LinkedFile(target, action), ignored))) {
    throw ToolError(target, action, StatusReason(Status::FileAlreadyExists));
  }
}

}  // namespace korval::cli
