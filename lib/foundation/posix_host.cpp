// The POSIX host: the only code of the library that calls the operating
// system. Transfers work at explicit offsets and keep each descriptor's
// current position here, so that a transfer "at the current position"
// continues exactly where the previous one on that handle stopped. Writes are
// positioned writes; reads are copied from a mapping of the file where it can
// serve them and are positioned reads otherwise (past the known end of the
// file, special files, mapping switched off or refused).
#include "foundation/posix_host.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/errno_table.h"
#include "foundation/file_mapping.h"
#include "foundation/posix_file_copy.h"
#include "foundation/posix_sharing.h"

namespace korval::detail {
namespace {

constexpr int kLowestHandle = 5;     // DOS handles 0..4 are the standard devices
constexpr int kHandleLimit = 32768;  // handles must fit a signed 16-bit number
constexpr std::int16_t kEmulatedDosVersion = 622;

// What the host keeps per open descriptor.
struct OpenFileState {
  explicit OpenFileState(const MappingCalls& calls) : mapping(calls) {}
  std::int64_t position = 0;
  FileMapping mapping;
  int accessBits = 0;
  Sharing sharing = Sharing::Compatibility;
  // Open for writing only, although the descriptor could read (the locks
  // that hold its sharing need a readable descriptor): reads are refused.
  bool writeOnly = false;
};

class PosixHostImpl final : public Host {
 public:
  explicit PosixHostImpl(const PosixHostOptions& options)
      : mapReads_(options.mapReads), mappingCalls_(options.mapping) {}

  StatusCode Open(const std::string& path, int accessBits, Sharing sharing,
                  int& descriptor) override {
    int flags = accessBits == 0 ? O_RDONLY : accessBits == 1 ? O_WRONLY : O_RDWR;
    const bool readableForLocks = accessBits == 1 && sharing != Sharing::Compatibility;
    if (readableForLocks) flags = O_RDWR;
    int raw = ::open(path.c_str(), flags | O_CLOEXEC);
    // A file that may be written but not read: its sharing cannot be held.
    if (raw < 0 && readableForLocks && errno == EACCES) {
      raw = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (raw < 0) return DosCodeFromErrno(errno, path);
    struct stat info {};
    const bool measured = ::fstat(raw, &info) == 0;
    if (measured && S_ISDIR(info.st_mode)) {
      ::close(raw);
      return Status::AccessDenied;  // a directory is not a file to DOS
    }
    int moved = raw;
    const StatusCode placed = MoveAboveStandardHandles(raw, moved);
    if (placed != 0) return placed;
    const StatusCode shared = ShareDescriptor(moved, accessBits, Sharing::Compatibility, sharing);
    if (shared != 0) {
      ::close(moved);
      return shared;
    }
    descriptor = moved;
    OpenFileState& file = StateOf(descriptor);
    file.position = 0;
    file.accessBits = accessBits;
    file.sharing = sharing;
    file.writeOnly = accessBits == 1;
    // A write-only descriptor cannot be mapped for reading; its reads fail
    // as positioned reads do.
    const bool mappable = mapReads_ && measured && S_ISREG(info.st_mode) && accessBits != 1;
    file.mapping.Reset(descriptor, measured ? info.st_size : 0, mappable, accessBits == 0);
    return 0;
  }

  StatusCode ChangeSharing(int descriptor, Sharing sharing) override {
    if (descriptor < 0 || descriptor >= kHandleLimit) return Status::InvalidHandle;
    OpenFileState& file = StateOf(descriptor);
    const StatusCode changed = ShareDescriptor(descriptor, file.accessBits, file.sharing, sharing);
    if (changed == 0) file.sharing = sharing;
    return changed;
  }

  StatusCode CreateExclusive(const std::string& path, bool readOnly) override {
    const int raw =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, readOnly ? 0444 : 0666);
    if (raw < 0) return DosCodeFromErrno(errno, path);
    if (::close(raw) != 0) return DosCodeFromErrno(errno, path, TransferDirection::Write);
    return 0;
  }

  StatusCode Close(int descriptor) override {
    if (descriptor >= 0 && static_cast<std::size_t>(descriptor) < files_.size()) {
      OpenFileState& file = files_[static_cast<std::size_t>(descriptor)];
      file.mapping.Release();
      file.sharing = Sharing::Compatibility;
      file.writeOnly = false;
    }
    if (::close(descriptor) != 0) {
      // The descriptor is released even when close reports a deferred fault.
      const int error = errno;
      if (error == EBADF) return Status::InvalidHandle;
      return DosCodeFromErrno(error, {}, TransferDirection::Write);
    }
    return 0;
  }

  StatusCode Size(int descriptor, std::int64_t& size) override {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return DosCodeFromErrno(errno, {});
    size = static_cast<std::int64_t>(info.st_size);
    return 0;
  }

  // What the mapping cannot serve (the part past the known end of the file,
  // or all of it) is read by positioned reads, which also give the end of
  // file and every failure as before.
  TransferResult Read(int descriptor, std::int64_t offset, std::uint8_t* buffer,
                      std::uint32_t count) override {
    if (descriptor < 0 || descriptor >= kHandleLimit) return {Status::InvalidHandle, 0};
    OpenFileState& file = StateOf(descriptor);
    if (file.writeOnly) return {Status::InvalidHandle, 0};  // as a write-only descriptor answers
    const std::int64_t at = offset == kCurrentPosition ? file.position : offset;
    const std::uint32_t copied = file.mapping.Copy(at, buffer, count);
    return Transfer(file, at, copied, count, TransferDirection::Read,
                    [&](std::uint32_t done, std::uint32_t rest, off_t from) {
                      return ::pread(descriptor, buffer + done, rest, from);
                    });
  }

  TransferResult Write(int descriptor, std::int64_t offset, const std::uint8_t* buffer,
                       std::uint32_t count) override {
    if (descriptor < 0 || descriptor >= kHandleLimit) return {Status::InvalidHandle, 0};
    OpenFileState& file = StateOf(descriptor);
    const std::int64_t at = offset == kCurrentPosition ? file.position : offset;
    return Transfer(file, at, 0, count, TransferDirection::Write,
                    [&](std::uint32_t done, std::uint32_t rest, off_t from) {
                      return ::pwrite(descriptor, buffer + done, rest, from);
                    });
  }

  StatusCode Delete(const std::string& path) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Status::AccessDenied;
    if (::unlink(path.c_str()) != 0) return DosCodeFromErrno(errno, path);
    return 0;
  }

  StatusCode Rename(const std::string& from, const std::string& to) override {
    // DOS never replaces an existing file by renaming onto it; a missing old
    // file is reported as missing first.
    if (::access(to.c_str(), F_OK) == 0 && ::access(from.c_str(), F_OK) == 0) {
      return Status::AccessDenied;
    }
    return Replace(from, to);
  }

  StatusCode Replace(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return TwoNameFailure(errno, from, to);
    return 0;
  }

  StatusCode Link(const std::string& existing, const std::string& link) override {
    if (::link(existing.c_str(), link.c_str()) == 0) return 0;
    const int error = errno;
    if (!NoHardLinkThere(error)) return TwoNameFailure(error, existing, link);
    return CopyCommitted(existing, link);
  }

  StatusCode FollowLinks(const std::string& path, std::string& target) override {
    constexpr int kMostLinks = 40;  // as the kernel's own limit on a path
    std::string current = path;
    for (int link = 0; link < kMostLinks; ++link) {
      struct stat info {};
      if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        target = current;
        return 0;
      }
      std::string text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
      const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
      if (length < 0) return DosCodeFromErrno(errno, current);
      text.resize(static_cast<std::size_t>(length));
      const std::size_t slash = current.find_last_of('/');
      current = text.front() == '/' || slash == std::string::npos
                    ? text
                    : current.substr(0, slash + 1) + text;
    }
    return Status::AccessDenied;  // a loop of links
  }

  StatusCode Sync(int descriptor) override {
    if (::fsync(descriptor) != 0) {
      const int error = errno;
      if (error == EINVAL || error == EROFS) return 0;  // nothing to commit on such a file
      return DosCodeFromErrno(error, {}, TransferDirection::Write);
    }
    return 0;
  }

  StatusCode DuplicateAndClose(int descriptor) override {
    const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, kLowestHandle);
    if (duplicate < 0) return DosCodeFromErrno(errno, {});
    if (::close(duplicate) != 0) return DosCodeFromErrno(errno, {}, TransferDirection::Write);
    return 0;
  }

  HostDate Today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return HostDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  std::uint32_t FreeMemory() override {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    const auto bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return bytes > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(bytes);
  }

  std::optional<std::string> Environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::int16_t DosVersion() override { return kEmulatedDosVersion; }

  bool EnsureOpenFileLimit(int count) override {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const auto wanted = static_cast<rlim_t>(count);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
      if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
      limit.rlim_cur = wanted;
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    }
    return true;
  }

  std::int32_t OpenFileLimit() override {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 0x7fffffff) return 0x7fffffff;
    return static_cast<std::int32_t>(limit.rlim_cur);
  }

  HostDiskFree DiskFree() override {
    struct statvfs info {};
    if (::statvfs(".", &info) != 0) return {};
    return HostDiskFree{true, info.f_frsize, info.f_bavail, info.f_blocks};
  }

 private:
  // Moves a fresh descriptor to 5 or above so it never looks like a standard
  // device handle.
  StatusCode MoveAboveStandardHandles(int raw, int& descriptor) {
    int moved = raw;
    if (raw < kLowestHandle) {
      moved = ::fcntl(raw, F_DUPFD_CLOEXEC, kLowestHandle);
      const int error = errno;
      ::close(raw);
      if (moved < 0) return DosCodeFromErrno(error, {});
    }
    if (moved >= kHandleLimit) {
      ::close(moved);
      return Status::TooManyOpenFiles;
    }
    descriptor = moved;
    return 0;
  }

  // A call that named an existing file first and a new name second: a
  // missing directory of the new name is not a missing old file.
  static StatusCode TwoNameFailure(int error, const std::string& from, const std::string& to) {
    if (error == ENOENT && ::access(from.c_str(), F_OK) == 0) return DosCodeFromErrno(error, to);
    return DosCodeFromErrno(error, from);
  }

  OpenFileState& StateOf(int descriptor) {
    const auto slot = static_cast<std::size_t>(descriptor);
    while (files_.size() <= slot) files_.emplace_back(mappingCalls_);
    return files_[slot];
  }

  // Moves the rest of a transfer whose first `done` bytes are already moved,
  // looping over partial transfers, and leaves the position and the file's
  // known length behind the last byte moved.
  template <typename Call>
  TransferResult Transfer(OpenFileState& file, std::int64_t start, std::uint32_t done,
                          std::uint32_t count, TransferDirection direction, Call call) {
    std::int64_t at = start + done;
    TransferResult result{0, done};
    while (result.moved < count) {
      const ssize_t step = call(result.moved, count - result.moved, static_cast<off_t>(at));
      if (step < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error == ENOSPC || error == EDQUOT) break;  // disk full: a short transfer
        result.status = DosCodeFromErrno(error, {}, direction);
        break;
      }
      if (step == 0) break;  // end of file
      result.moved += static_cast<std::uint32_t>(step);
      at += step;
    }
    file.position = at;
    // Bytes moved prove that the file reaches this far; a start offset alone does not.
    if (result.moved > 0) file.mapping.NoteExtent(at);
    return result;
  }

  const bool mapReads_;
  const MappingCalls mappingCalls_;
  std::vector<OpenFileState> files_;
};

Host* installedHost = nullptr;

}  // namespace

bool MappingWantedByEnvironment() {
  const char* value = std::getenv("KORVAL_NO_MMAP");
  return value == nullptr || *value == '\0' || std::string_view(value) == "0";
}

std::unique_ptr<Host> MakePosixHost(const PosixHostOptions& options) {
  return std::make_unique<PosixHostImpl>(options);
}

Host& PosixHost() {
  static PosixHostImpl host(PosixHostOptions{MappingWantedByEnvironment(), SystemMappingCalls()});
  return host;
}

Host& CurrentHost() { return installedHost != nullptr ? *installedHost : PosixHost(); }

void InstallHost(Host* host) { installedHost = host; }

}  // namespace korval::detail
