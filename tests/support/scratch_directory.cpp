/*
 * Creates a unique directory under the system temporary directory with mkdtemp, makes it the
 * process's current directory, and on destruction returns to the directory that was current before
 * and deletes the whole tree. The whole-file helpers read and write raw bytes, so relative paths
 * given to them land in the scratch directory.
 */
#include "support/scratch_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korval::testing {

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "korval-test-XXXXXX").string();
  // mkdtemp fills in the six X characters in place, so after success pattern holds the path of the
  // created directory.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // Errors are collected and dropped here because a destructor must not throw.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable or missing file gives an empty vector, because the stream fails before yielding
  // any byte.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace korval::testing
