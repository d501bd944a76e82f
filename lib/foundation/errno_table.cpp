/*
 * Turns the errno of a failed host file call into a DOS status code. ENOENT is told apart by
 * whether the named path's parent directory exists, and EIO by the transfer direction. Any errno
 * not listed becomes a general failure.
 */
#include "foundation/errno_table.h"

#include <sys/stat.h>

#include <cerrno>

namespace korval::detail {
namespace {

// A path with no slash has the current directory as its parent. "/x" checks "/", and "a/b/c"
// checks "a/b"; a parent that stat cannot find, or that is not a directory, counts as missing.
bool ParentDirectoryExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current directory
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

StatusCode DosCodeFromErrno(int error, const std::string& path, TransferDirection direction) {
  switch (error) {
    case ENOENT:
      return ParentDirectoryExists(path) ? Status::FileNotFound : Status::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return Status::PathNotFound;
    case EMFILE:
    case ENFILE:
      return Status::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return Status::AccessDenied;
    case EBADF:
      return Status::InvalidHandle;
    case ENOMEM:
      return Status::NotEnoughMemory;
    case EEXIST:
      return Status::DosFileExists;
    // The critical-error class: device faults the operator would have been
    // asked about.
    case EROFS:
      return Status::WriteProtected;
    case ENXIO:
    case ENODEV:
      return Status::DriveNotReady;
    case EIO:
      if (direction == TransferDirection::Read) return Status::ReadFault;
      if (direction == TransferDirection::Write) return Status::WriteFault;
      return Status::GeneralFailure;
    default:
      return Status::GeneralFailure;
  }
}

}  // namespace korval::detail
