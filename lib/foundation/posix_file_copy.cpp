/*
 * Gives a file a second name by copying it when a hard link cannot be made, then forces the copy
 * to disk. copy_file refuses an existing target. Other failures become DOS codes, with a full disk
 * becoming -2, and the partial copy is unlinked.
 */
#include "foundation/posix_file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/errno_table.h"

namespace korval::detail {
namespace {

StatusCode FromErrorCode(const std::error_code& error, const std::string& path) {
  // A full disk or exhausted quota gives ShortTransfer (-2) rather than a DOS code.
  if (error.value() == ENOSPC || error.value() == EDQUOT) return Status::ShortTransfer;
  return DosCodeFromErrno(error.value(), path, TransferDirection::Write);
}

StatusCode Commit(const std::string& path) {
  // The copy is reopened read-only only so that fsync can commit it.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return DosCodeFromErrno(errno, path);
  StatusCode status = 0;
  // The descriptor is closed whether or not fsync failed.
  if (::fsync(descriptor) != 0) status = DosCodeFromErrno(errno, path, TransferDirection::Write);
  ::close(descriptor);
  return status;
}

}  // namespace

bool NoHardLinkThere(int error) {
  return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == ENOSYS ||
         error == EXDEV;
}

StatusCode CopyCommitted(const std::string& existing, const std::string& copy) {
  std::error_code error;
  // Without options the copy refuses an existing target.
  std::filesystem::copy_file(existing, copy, error);
  if (error) {
    // EEXIST must leave the file that was there.
    if (error.value() == EEXIST) return Status::DosFileExists;
    const StatusCode status = FromErrorCode(error, existing);
    ::unlink(copy.c_str());
    return status;
  }
  const StatusCode committed = Commit(copy);
  // A copy that could not be committed is removed, so the new name does not stay behind pointing
  // at data that may not be on disk.
  if (committed != 0) ::unlink(copy.c_str());
  return committed;
}

}  // namespace korval::detail
