// A fresh temporary directory that becomes the current directory for the
// lifetime of the object; removed with everything in it afterwards.
#ifndef KORVAL_TESTS_SUPPORT_SCRATCH_DIRECTORY_H
#define KORVAL_TESTS_SUPPORT_SCRATCH_DIRECTORY_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korval::testing {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Whole-file helpers for checking bytes on disk.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace korval::testing

#endif
