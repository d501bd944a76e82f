// The DOS queries, answered from the host: version, drive, disk space and
// the number of files the process may hold.
#include <algorithm>
#include <cctype>
#include <limits>

#include "foundation/host.h"

namespace korval {
namespace {

constexpr std::int16_t kCurrentDriveLetter =
    'C';  // this host has one drive, the current directory's
constexpr std::uint64_t kBytesPerSector = 512;

std::uint16_t ClampTo16(std::uint64_t value) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 65535));
}

}  // namespace

std::int16_t GetDosVersion() { return detail::CurrentHost().DosVersion(); }

std::int16_t GetCurrentDrive() { return kCurrentDriveLetter; }

void GetDiskFree(std::string_view drive, std::uint16_t& freeClusters, std::uint16_t& totalClusters,
                 std::uint16_t& bytesPerSector, std::uint16_t& sectorsPerCluster,
                 std::int32_t& freeBytes) {
  // An empty drive text names the current drive, like "@".
  char letter = static_cast<char>(GetCurrentDrive());
  if (!drive.empty() && drive.front() != '@') {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.front())));
  }
  const detail::HostDiskFree space = detail::CurrentHost().DiskFree();
  if (letter != kCurrentDriveLetter || !space.valid) {
    freeBytes = -1;
    return;
  }
  const std::uint64_t sectorSize = std::min(space.bytesPerBlock, kBytesPerSector);
  const std::uint64_t sectors =
      sectorSize == 0 ? 1 : std::max<std::uint64_t>(space.bytesPerBlock / sectorSize, 1);
  bytesPerSector = ClampTo16(sectorSize);
  sectorsPerCluster = ClampTo16(sectors);
  freeClusters = ClampTo16(space.freeBlocks);
  totalClusters = ClampTo16(space.totalBlocks);
  const std::uint64_t bytes = std::uint64_t{bytesPerSector} * freeClusters * sectorsPerCluster;
  freeBytes = static_cast<std::int32_t>(
      std::min<std::uint64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t GetSystemFileCount() { return detail::CurrentHost().OpenFileLimit(); }

}  // namespace korval
