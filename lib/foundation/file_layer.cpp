// The file access layer: DOS-style handle operations over the host seam.
// Names end with a NUL byte; the host gets the text before the first NUL.
// Every failing host call is remembered for GetExtendedError.
#include <limits>

#include "foundation/extended_error.h"
#include "foundation/host.h"
#include "foundation/library_state.h"

namespace korval {
namespace {

constexpr FileHandle kLowestFileHandle = 5;  // 0..4 are the standard devices

bool IsValidName(std::string_view name) { return !name.empty() && name.back() == '\0'; }

std::string HostPath(std::string_view name) { return std::string(name.substr(0, name.find('\0'))); }

StatusCode Report(StatusCode status) {
  detail::RecordFileFailure(status);
  return status;
}

// A DOS offset: -1 continues at the current position; any other value is a
// position as DOS takes it, an unsigned 32-bit number.
std::int64_t HostOffset(std::int32_t offset) {
  if (offset == -1) return detail::kCurrentPosition;
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(offset));
}

// Bits 4-6 of an access mode; values above 4 are no sharing DOS knows.
bool DecodeSharing(std::int16_t accessMode, detail::Sharing& sharing) {
  const int bits = (accessMode >> 4) & 0x07;
  if (bits > static_cast<int>(detail::Sharing::DenyNone)) return false;
  sharing = static_cast<detail::Sharing>(bits);
  return true;
}

StatusCode FinishTransfer(const detail::TransferResult& result, std::size_t asked) {
  if (result.status != 0) return Report(result.status);
  return result.moved < asked ? Status::ShortTransfer : StatusCode{0};
}

}  // namespace

StatusCode DeleteFile(std::string_view name) {
  if (!IsValidName(name)) return Status::BadFileName;
  return Report(detail::CurrentHost().Delete(HostPath(name)));
}

StatusCode RenameFile(std::string_view oldName, std::string_view newName) {
  if (!IsValidName(oldName) || !IsValidName(newName)) return Status::BadFileName;
  return Report(detail::CurrentHost().Rename(HostPath(oldName), HostPath(newName)));
}

StatusCode ReplaceFile(std::string_view oldName, std::string_view newName) {
  if (!IsValidName(oldName) || !IsValidName(newName)) return Status::BadFileName;
  return Report(detail::CurrentHost().Replace(HostPath(oldName), HostPath(newName)));
}

StatusCode LinkFile(std::string_view name, std::string_view newName) {
  if (!IsValidName(name) || !IsValidName(newName)) return Status::BadFileName;
  return Report(detail::CurrentHost().Link(HostPath(name), HostPath(newName)));
}

StatusCode FollowLinks(std::string_view name, std::string& target) {
  if (!IsValidName(name)) return Status::BadFileName;
  return Report(detail::CurrentHost().FollowLinks(HostPath(name), target));
}

StatusCode CreateNewFile(std::string_view name, std::int16_t attribute) {
  if (!IsValidName(name)) return Status::BadFileName;
  const bool readOnly = (attribute & 1) != 0;
  return Report(detail::CurrentHost().CreateExclusive(HostPath(name), readOnly));
}

StatusCode CreateWorkingFile(std::string_view name, FileHandle& handle) {
  if (!IsValidName(name)) return Status::BadFileName;
  detail::Host& host = detail::CurrentHost();
  const std::string path = HostPath(name);
  // Another run may take the name between two steps; a few rounds settle it.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    const StatusCode created = host.CreateExclusive(path, false);
    if (created != 0 && created != Status::DosFileExists) return Report(created);
    int descriptor = 0;
    const StatusCode opened = host.Open(path, 2, detail::Sharing::DenyAll, descriptor);
    if (opened == Status::FileNotFound) continue;  // removed meanwhile by another run
    if (opened != 0) return Report(opened);        // 32: another run holds it
    if (created == 0) {
      handle = static_cast<FileHandle>(descriptor);
      return 0;
    }
    // No one held the file that was there: what a run that stopped left.
    const StatusCode deleted = host.Delete(path);
    host.Close(descriptor);
    if (deleted != 0 && deleted != Status::FileNotFound) return Report(deleted);
  }
  return Report(Status::SharingViolation);
}

StatusCode OpenFile(std::string_view name, std::int16_t accessMode, FileHandle& handle,
                    std::int32_t& size) {
  if (!IsValidName(name)) return Status::BadFileName;
  const int accessBits = accessMode & 0x07;
  detail::Sharing sharing = detail::Sharing::Compatibility;
  if (accessBits > 2 || !DecodeSharing(accessMode, sharing)) {
    return Report(Status::InvalidAccessMode);
  }
  detail::Host& host = detail::CurrentHost();
  int descriptor = 0;
  const StatusCode opened = host.Open(HostPath(name), accessBits, sharing, descriptor);
  if (opened != 0) return Report(opened);
  std::int64_t length = 0;
  const StatusCode measured = host.Size(descriptor, length);
  if (measured != 0) {
    // A failed open leaves nothing open and handle untouched, so that no
    // caller has a handle to close on its way out.
    host.Close(descriptor);
    return Report(measured);
  }
  handle = static_cast<FileHandle>(descriptor);
  // DOS sizes are 32-bit; a larger file reports the largest size it can.
  size = length > std::numeric_limits<std::int32_t>::max()
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(length);
  return 0;
}

StatusCode SetFileSharing(FileHandle handle, std::int16_t sharingMode) {
  if (handle < kLowestFileHandle) return Report(Status::InvalidHandle);
  detail::Sharing sharing = detail::Sharing::Compatibility;
  if (!DecodeSharing(sharingMode, sharing)) return Report(Status::InvalidAccessMode);
  return Report(detail::CurrentHost().ChangeSharing(handle, sharing));
}

// Handles 0..4 are never handed out by this layer; transfers on them are
// refused instead of touching the process's standard streams.
StatusCode ReadBlock(FileHandle handle, std::int32_t offset, std::span<std::uint8_t> buffer) {
  if (handle < kLowestFileHandle) return Report(Status::InvalidHandle);
  const auto count = static_cast<std::uint32_t>(buffer.size());
  return FinishTransfer(
      detail::CurrentHost().Read(handle, HostOffset(offset), buffer.data(), count), count);
}

StatusCode WriteBlock(FileHandle handle, std::int32_t offset,
                      std::span<const std::uint8_t> buffer) {
  if (handle < kLowestFileHandle) return Report(Status::InvalidHandle);
  const auto count = static_cast<std::uint32_t>(buffer.size());
  return FinishTransfer(
      detail::CurrentHost().Write(handle, HostOffset(offset), buffer.data(), count), count);
}

StatusCode CloseFile(FileHandle handle) {
  if (handle < kLowestFileHandle) return Status::InvalidHandle;
  return Report(detail::CurrentHost().Close(handle));
}

StatusCode CommitFile(FileHandle handle, std::int16_t force) {
  if (handle < kLowestFileHandle) return Report(Status::InvalidHandle);
  detail::Host& host = detail::CurrentHost();
  if (detail::State().dosVersion >= 330) return Report(host.Sync(handle));
  if (force == 0) return 0;
  return Report(host.DuplicateAndClose(handle));
}

StatusCode FileExists(std::string_view name) {
  const std::int16_t mode = detail::State().dosVersion >= 300 ? 64 : 0;
  FileHandle handle = 0;
  std::int32_t size = 0;
  const StatusCode status = OpenFile(detail::WithNul(name), mode, handle, size);
  if (status == 0 && handle >= kLowestFileHandle) {
    CloseFile(handle);
    return -1;
  }
  return status;
}

}  // namespace korval
