// Reads of an open file served from a read-only shared mapping of it, so that
// a read costs a memory copy instead of a system call. Writes stay positioned
// writes in the POSIX host; the mapping shares the page cache with them, so a
// read sees every byte written before it.
//
// The mapping only ever serves whole pages below the file's known length:
// the length at open, raised by every transfer of this descriptor that moved
// bytes past it. The library never shortens a file, so those bytes exist and
// touching them cannot fault. Another program can shorten it all the same.
// On a descriptor open for reading only, a read never answers bytes the file
// no longer holds (the page that the file now ends in reads as zeros past
// the end, which a copy checks for, see Copy). A descriptor open for
// writing is its file's writer: a program that shortens the file under it
// has already lost the writer's data whatever the reads answer, so its
// copies are not checked, which keeps the writer's reads free of system
// calls (one writer at a time: a cooperating program cannot even open it
// for writing when the writer denies that). Touching a page that lies
// wholly past the new end raises SIGBUS, which a library cannot catch
// soundly (the handler is the program's), so that stays the mapped mode's
// documented risk. The mapped window is larger
// than the file and grows geometrically, so a file that grows through its
// own writes is remapped only a few times over its life.
#ifndef KORVAL_FOUNDATION_FILE_MAPPING_H
#define KORVAL_FOUNDATION_FILE_MAPPING_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace korval::detail {

// The mapping calls, replaceable so that tests can make mapping fail or count it.
struct MappingCalls {
  void* (*map)(void* address, std::size_t length, int protection, int flags, int descriptor,
               off_t offset);
  int (*unmap)(void* address, std::size_t length);
};

MappingCalls SystemMappingCalls();

class FileMapping {
 public:
  explicit FileMapping(const MappingCalls& calls);
  ~FileMapping() { Release(); }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;

  // Starts over for a freshly opened descriptor of knownLength bytes; a file
  // that may not be mapped (special file, write-only descriptor, mapping
  // switched off) is read by positioned reads only. verifyReads: every copy
  // checks that the file still holds what it copied (see Copy).
  void Reset(int descriptor, std::int64_t knownLength, bool mappable, bool verifyReads);
  // Unmaps the window; the descriptor is read by positioned reads from now on.
  void Release();
  // Notes that bytes up to end are known to exist.
  void NoteExtent(std::int64_t end) {
    if (end > knownLength_) {
      knownLength_ = end;
      wholePages_ = WholePagesBelow(end);
    }
  }
  // Copies the bytes of [offset, offset + count) that lie in whole pages
  // below the known length into buffer and answers how many it copied from
  // offset on; 0 when the mapping cannot serve offset (in or past the page of
  // the file's end, not mappable, or the window could not be made to cover
  // it), and 0 too when the file turns out shorter than the bytes copied.
  std::uint32_t Copy(std::int64_t offset, std::uint8_t* buffer, std::uint32_t count);

  bool Mapped() const { return base_ != nullptr; }

 private:
  // Maps a window reaching at least to end; false (and no mapping from now
  // on) when the host refuses.
  bool Cover(std::int64_t end);
  void Unmap();
  // Whether the file still holds the bytes up to end just copied; lowers the
  // known length to the file's when it does not.
  bool StillHeld(std::int64_t end);
  std::int64_t WholePagesBelow(std::int64_t length) const { return length & ~pageMask_; }

  const MappingCalls* calls_;
  std::int64_t pageMask_;  // the system's page size (a power of two) less one
  int descriptor_ = -1;
  const std::uint8_t* base_ = nullptr;
  std::size_t window_ = 0;
  std::int64_t knownLength_ = 0;
  std::int64_t wholePages_ = 0;  // the known length rounded down to whole pages
  bool mappable_ = false;
  bool verifyReads_ = true;
};

}  // namespace korval::detail

#endif
