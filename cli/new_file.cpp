#include "new_file.h"

#include <filesystem>
#include <system_error>

#include "tool_error.h"

namespace korval::cli {
namespace {

void RemoveIfPresent(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

NewFile::NewFile(std::string target) : target_(std::move(target)), path_(building_path(target_)) {
  RemoveIfPresent(path_);
}

NewFile::~NewFile() {
  if (!placed_) RemoveIfPresent(path_);
}

void NewFile::Place() {
  Doing(target_, "renaming " + path_ + " to it", [&] { place_new_file(path_, target_); });
  placed_ = true;
}

void RequireAbsent(const std::string& target, const std::string& action) {
  std::error_code ignored;
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ignored))) {
    throw ToolError(target, action, StatusReason(Status::FileAlreadyExists));
  }
}

}  // namespace korval::cli
