#include "program_files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace demo {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

void DeleteNamedFile(const std::string& name) {
  if (!std::filesystem::remove(name)) {
    throw std::filesystem::filesystem_error(
        "cannot delete", name, std::make_error_code(std::errc::no_such_file_or_directory));
  }
}

// On this host a rename replaces an existing target atomically.
void ReplaceNamedFile(const std::string& from, const std::string& to) {
  std::filesystem::rename(from, to);
}

InputLines::InputLines(const std::string& name) : name_(name) {
  if (!std::filesystem::exists(name)) {
    std::FILE* created = std::fopen(name.c_str(), "wb");
    if (created == nullptr) throw std::system_error(errno, std::generic_category(), name);
    std::fclose(created);
  }
  file_ = std::fopen(name.c_str(), "rb");
  if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), name);
  // The input is read from start to end: large reads, not one per few lines.
  std::setvbuf(file_, nullptr, _IOFBF, kReadBlock);
}

InputLines::~InputLines() { Close(); }

void InputLines::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool InputLines::Read(Line& line) {
  if (file_ == nullptr) return false;
  if (std::fread(line.data(), 1, line.size(), file_) == line.size()) return true;
  // Only the end of the file ends the input; a read that fails (a directory,
  // a device error) ends the program like the other file operations.
  if (std::ferror(file_) != 0) throw std::system_error(errno, std::generic_category(), name_);
  return false;
}

}  // namespace demo
