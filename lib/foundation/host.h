// The host seam: every operating-system service the library uses (files,
// date, free memory, environment, the emulated DOS version, open-file limits,
// disk space) goes through one Host. The POSIX host is the only code that
// calls the operating system; tests install a substitute to make failures
// happen on request.
#ifndef KORVAL_FOUNDATION_HOST_H
#define KORVAL_FOUNDATION_HOST_H

#include <cstdint>
#include <optional>
#include <string>

#include "korval.h"

namespace korval::detail {

struct HostDate {
  int year = 1980;  // four digits
  int month = 1;
  int day = 1;
};

struct HostDiskFree {
  bool valid = false;
  std::uint64_t bytesPerBlock = 0;
  std::uint64_t freeBlocks = 0;
  std::uint64_t totalBlocks = 0;
};

// The outcome of one transfer: the DOS status of a failure (0 when the host
// call did not fail) and the bytes moved before it ended. A transfer that
// ends early without failing (end of file, disk full) has status 0 and fewer
// bytes moved than asked.
struct TransferResult {
  StatusCode status = 0;
  std::uint32_t moved = 0;
};

// Offset given to Read and Write to continue at the descriptor's current
// position.
inline constexpr std::int64_t kCurrentPosition = -1;

// The sharing bits (4-6) of a DOS access mode: what an open lets other opens
// of the same file do. Compatibility takes and checks nothing. The others
// are honoured between processes and between two opens in one process: an
// open is refused (32) when its access breaks the deny of an earlier open,
// or when an earlier open's access breaks its own deny. Deny-none denies
// nothing but is seen by the denies of later opens.
enum class Sharing : int {
  Compatibility = 0,
  DenyAll = 1,
  DenyWrite = 2,
  DenyRead = 3,
  DenyNone = 4
};

class Host {
 public:
  virtual ~Host() = default;

  // Files. Failures are DOS codes. Paths are plain texts without NUL.
  // accessBits is 0 read, 1 write, 2 read/write. The descriptor is the file
  // layer's handle: 5 or above and below 32768. 32 when sharing refuses it.
  virtual StatusCode Open(const std::string& path, int accessBits, Sharing sharing,
                          int& descriptor) = 0;
  // Gives an open descriptor another sharing, as if it had been opened with
  // it: 32 (and the sharing it had) when another open breaks the new deny
  // or the new sharing refuses another open's access.
  virtual StatusCode ChangeSharing(int descriptor, Sharing sharing) = 0;
  // Creates the file if it does not exist (80 when it does) and closes it.
  virtual StatusCode CreateExclusive(const std::string& path, bool readOnly) = 0;
  virtual StatusCode Close(int descriptor) = 0;
  virtual StatusCode Size(int descriptor, std::int64_t& size) = 0;
  virtual TransferResult Read(int descriptor, std::int64_t offset, std::uint8_t* buffer,
                              std::uint32_t count) = 0;
  virtual TransferResult Write(int descriptor, std::int64_t offset, const std::uint8_t* buffer,
                               std::uint32_t count) = 0;
  virtual StatusCode Delete(const std::string& path) = 0;
  virtual StatusCode Rename(const std::string& from, const std::string& to) = 0;
  // Renames from to to, replacing a file at to in one step.
  virtual StatusCode Replace(const std::string& from, const std::string& to) = 0;
  // Gives the file at existing the second name link (80 when it exists): the
  // same file, or a copy committed to disk where the file system has no
  // hard links or refuses one.
  virtual StatusCode Link(const std::string& existing, const std::string& link) = 0;
  // The name path leads to when symbolic links are followed: path itself
  // when it is no link (or names nothing); a link's target as written, taken
  // from the link's directory when relative, until no link is left.
  virtual StatusCode FollowLinks(const std::string& path, std::string& target) = 0;
  // Makes the file's data and directory entry reach the disk.
  virtual StatusCode Sync(int descriptor) = 0;
  // Duplicates the descriptor and closes the duplicate.
  virtual StatusCode DuplicateAndClose(int descriptor) = 0;

  // Services.
  virtual HostDate Today() = 0;
  // Memory available for large buffers, clamped to 32 bits.
  virtual std::uint32_t FreeMemory() = 0;
  virtual std::optional<std::string> Environment(const std::string& name) = 0;
  // 100 x major + minor of the emulated DOS version.
  virtual std::int16_t DosVersion() = 0;
  // Makes sure the process may hold count open files (raising the soft limit
  // when needed); false when it cannot.
  virtual bool EnsureOpenFileLimit(int count) = 0;
  virtual std::int32_t OpenFileLimit() = 0;
  // Space on the file system of the current directory.
  virtual HostDiskFree DiskFree() = 0;
};

// The host in use: the POSIX host unless a substitute is installed.
Host& CurrentHost();
// Installs a substitute host; nullptr puts the POSIX host back.
void InstallHost(Host* host);
// The real host, for substitutes that pass most calls through.
Host& PosixHost();

}  // namespace korval::detail

#endif
