// Each open that shares (every sharing but compatibility) holds a shared
// lock on one byte per thing it does or denies, far past any data the
// library reads or writes:
//
//   byte            held by an open that
//   kBase + 0       reads
//   kBase + 1       writes
//   kBase + 2       denies reading (deny-all, deny-read)
//   kBase + 3       denies writing (deny-all, deny-write)
//
// An open may go ahead when no other open holds the byte opposite each of
// its own: reading against "denies reading", denying writes against
// "writes", and so on. Locks of open file descriptions belong to the open,
// not to the process, so two opens in one process see each other as two
// programs would.
//
// An open takes its bytes first and looks for others second. Of two opens
// racing each other, at least one therefore sees the other: they can both be
// refused, never both admitted.
#include "foundation/posix_sharing.h"

#include <fcntl.h>

#include <cerrno>

#include "foundation/errno_table.h"

namespace korval::detail {
namespace {

// Past every offset a 32-bit DOS position (plus a transfer) can reach.
constexpr off_t kBase = off_t{1} << 62;

enum Role : unsigned { kReads = 1, kWrites = 2, kDeniesReading = 4, kDeniesWriting = 8 };
constexpr unsigned kRoleCount = 4;

unsigned RolesOf(int accessBits, Sharing sharing) {
  if (sharing == Sharing::Compatibility) return 0;
  unsigned roles = 0;
  if (accessBits != 1) roles |= kReads;
  if (accessBits != 0) roles |= kWrites;
  if (sharing == Sharing::DenyAll || sharing == Sharing::DenyRead) roles |= kDeniesReading;
  if (sharing == Sharing::DenyAll || sharing == Sharing::DenyWrite) roles |= kDeniesWriting;
  return roles;
}

// The roles no other open may hold beside these: each does-bit against its
// denies-bit and back.
unsigned OppositeRoles(unsigned roles) { return ((roles & 3u) << 2) | ((roles >> 2) & 3u); }

struct flock ByteOf(unsigned role, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  lock.l_pid = 0;  // open-file-description locks want 0 here
  unsigned index = 0;
  while ((role >> index) != 1u) ++index;
  lock.l_start = kBase + static_cast<off_t>(index);
  return lock;
}

// Takes (F_RDLCK) or drops (F_UNLCK) the bytes of roles; stops at the first
// failure and answers its errno, 0 when all went.
int SetRoles(int descriptor, unsigned roles, short type) {
  for (unsigned index = 0; index < kRoleCount; ++index) {
    const unsigned role = 1u << index;
    if ((roles & role) == 0) continue;
    struct flock lock = ByteOf(role, type);
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) return errno;
  }
  return 0;
}

// Whether another open holds any byte of roles; errno in `error` when the
// question cannot be asked.
bool OthersHold(int descriptor, unsigned roles, int& error) {
  for (unsigned index = 0; index < kRoleCount; ++index) {
    const unsigned role = 1u << index;
    if ((roles & role) == 0) continue;
    struct flock lock = ByteOf(role, F_WRLCK);
    if (::fcntl(descriptor, F_OFD_GETLK, &lock) != 0) {
      error = errno;
      return false;
    }
    if (lock.l_type != F_UNLCK) return true;
  }
  return false;
}

StatusCode LockFailure(int error) {
  // Shared locks need a descriptor open for reading.
  if (error == EBADF) return Status::AccessDenied;
  return DosCodeFromErrno(error, {});
}

}  // namespace

StatusCode ShareDescriptor(int descriptor, int accessBits, Sharing held, Sharing wanted) {
  const unsigned before = RolesOf(accessBits, held);
  const unsigned after = RolesOf(accessBits, wanted);
  const unsigned added = after & ~before;
  if (const int error = SetRoles(descriptor, added, F_RDLCK)) {
    SetRoles(descriptor, added, F_UNLCK);
    return LockFailure(error);
  }
  int error = 0;
  const bool refused = OthersHold(descriptor, OppositeRoles(after), error);
  if (refused || error != 0) {
    SetRoles(descriptor, added, F_UNLCK);
    return refused ? Status::SharingViolation : LockFailure(error);
  }
  SetRoles(descriptor, before & ~after, F_UNLCK);
  return 0;
}

}  // namespace korval::detail
