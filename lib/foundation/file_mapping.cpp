#include "foundation/file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace korval::detail {
namespace {

// The smallest window: small files (headers, a fresh index) get room to grow
// without a remap.
constexpr std::uint64_t kMinimumWindow = std::uint64_t{1} << 20;

void* SystemMap(void* address, std::size_t length, int protection, int flags, int descriptor,
                off_t offset) {
  return ::mmap(address, length, protection, flags, descriptor, offset);
}

int SystemUnmap(void* address, std::size_t length) { return ::munmap(address, length); }

std::int64_t PageSize() {
  static const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? size : 4096;
}

}  // namespace

MappingCalls SystemMappingCalls() { return MappingCalls{SystemMap, SystemUnmap}; }

FileMapping::FileMapping(const MappingCalls& calls) : calls_(&calls), pageMask_(PageSize() - 1) {}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : calls_(other.calls_),
      pageMask_(other.pageMask_),
      descriptor_(other.descriptor_),
      base_(std::exchange(other.base_, nullptr)),
      window_(std::exchange(other.window_, 0)),
      knownLength_(other.knownLength_),
      wholePages_(other.wholePages_),
      mappable_(std::exchange(other.mappable_, false)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    calls_ = other.calls_;
    pageMask_ = other.pageMask_;
    descriptor_ = other.descriptor_;
    base_ = std::exchange(other.base_, nullptr);
    window_ = std::exchange(other.window_, 0);
    knownLength_ = other.knownLength_;
    wholePages_ = other.wholePages_;
    mappable_ = std::exchange(other.mappable_, false);
  }
  return *this;
}

void FileMapping::Reset(int descriptor, std::int64_t knownLength, bool mappable, bool verifyReads) {
  verifyReads_ = verifyReads;
  Unmap();
  descriptor_ = descriptor;
  knownLength_ = knownLength;
  wholePages_ = WholePagesBelow(knownLength);
  mappable_ = mappable;
}

void FileMapping::Release() {
  Unmap();
  mappable_ = false;
}

void FileMapping::Unmap() {
  if (base_ != nullptr) calls_->unmap(const_cast<std::uint8_t*>(base_), window_);
  base_ = nullptr;
  window_ = 0;
}

// Only whole pages below the known length are served. The page that holds
// the end of the file is left to positioned reads, so that a read reaching the
// end always learns from the system where the file ends (short transfers
// included), even when another program has shortened the file within that page.
std::uint32_t FileMapping::Copy(std::int64_t offset, std::uint8_t* buffer, std::uint32_t count) {
  if (!mappable_ || count == 0 || offset < 0 || offset >= wholePages_) return 0;
  const std::int64_t end = std::min(offset + std::int64_t{count}, wholePages_);
  if (static_cast<std::uint64_t>(end) > window_ && !Cover(end)) return 0;
  const auto length = static_cast<std::size_t>(end - offset);
  std::memcpy(buffer, base_ + offset, length);
  if (verifyReads_ && !StillHeld(end)) return 0;
  return static_cast<std::uint32_t>(length);
}

// A page the file reaches into only part-way reads as zeros past the file's
// end. So when the page of the last byte copied is not zero somewhere from
// that byte on, the file still holds every byte copied: checked in the
// mapping after the copy, at the cost of a few loads. Only when it is zero to
// the page's end does the system tell the file's length; a file found
// shorter is read by positioned reads from then on.
bool FileMapping::StillHeld(std::int64_t end) {
  const std::uint8_t* from = base_ + end - 1;
  const std::uint8_t* pageEnd = base_ + ((end - 1) | pageMask_) + 1;
  // Any non-zero byte of the range will do; the one after the read (the next
  // record's delete mark, the next node page's entry count) and the read's
  // own last byte are the likely ones.
  if ((from + 1 < pageEnd && from[1] != 0) || from[0] != 0) return true;
  if (std::find_if(from, pageEnd, [](std::uint8_t byte) { return byte != 0; }) != pageEnd) {
    return true;
  }
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) return false;
  if (info.st_size >= end) return true;
  knownLength_ = info.st_size;
  wholePages_ = WholePagesBelow(knownLength_);
  return false;
}

bool FileMapping::Cover(std::int64_t end) {
  const auto mask = static_cast<std::uint64_t>(pageMask_);
  const std::uint64_t wanted =
      (std::max(static_cast<std::uint64_t>(end) * 2, kMinimumWindow) + mask) & ~mask;
  Unmap();
  void* mapped = wanted > std::numeric_limits<std::size_t>::max()
                     ? MAP_FAILED
                     : calls_->map(nullptr, static_cast<std::size_t>(wanted), PROT_READ, MAP_SHARED,
                                   descriptor_, 0);
  if (mapped == MAP_FAILED) {
    mappable_ = false;  // positioned reads from now on; no retry per read
    return false;
  }
  base_ = static_cast<const std::uint8_t*>(mapped);
  window_ = static_cast<std::size_t>(wanted);
  return true;
}

}  // namespace korval::detail
