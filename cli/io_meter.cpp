#include "io_meter.h"

#include <unistd.h>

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

// Pages first touched, minor and major faults: reads through a mapping.
std::int64_t PagesTouched() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  // The command name (field 2) is in parentheses and may hold blanks.
  std::getline(stat, field, ')');
  std::int64_t faults = 0;
  // After ")": state, then numbers; minflt is field 10, majflt field 12.
  for (int n = 3; n <= 12 && stat >> field; ++n) {
    std::int64_t count = 0;
    const bool read =
        std::from_chars(field.data(), field.data() + field.size(), count).ec == std::errc();
    if (read && (n == 10 || n == 12)) faults += count;
  }
  return faults;
}

}  // namespace

std::int64_t BytesReadByProcess() {
  static const std::int64_t pageSize = ::sysconf(_SC_PAGESIZE);
  return BytesByReadCalls() + PagesTouched() * pageSize;
}

std::int64_t FileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace korval::cli
