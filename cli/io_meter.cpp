#include "io_meter.h"

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace korval::cli {
namespace {

// Bytes passed by read calls.
std::int64_t BytesByReadCalls() {
  std::ifstream counters("/proc/self/io");
  std::string name;
  std::int64_t value = 0;
  while (counters >> name >> value) {
    if (name == "rchar:") return value;
  }
  return 0;
}

// Bytes of files mapped into the process that are in its memory: what it
// has read through mappings (of files on disk or in memory file systems).
std::int64_t MappedFileBytes() {
  std::ifstream status("/proc/self/status");
  std::int64_t total = 0;
  for (std::string line; std::getline(status, line);) {
    const bool file = line.starts_with("RssFile:") || line.starts_with("RssShmem:");
    if (!file) continue;
    const std::size_t digits = line.find_first_of("0123456789");
    std::int64_t kilobytes = 0;
    if (digits != std::string::npos) {
      std::from_chars(line.data() + digits, line.data() + line.size(), kilobytes);
    }
    total += kilobytes * 1024;
  }
  return total;
}

}  // namespace

std::int64_t BytesReadByProcess() { return BytesByReadCalls() + MappedFileBytes(); }

std::int64_t FileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace korval::cli
