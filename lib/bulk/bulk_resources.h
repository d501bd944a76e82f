// What the bulk operations hold while they run: buffers sized at run time and
// files they open for themselves. Both release what they hold on every path
// out of a phase, so an early return can neither leak memory nor leave a file
// open. Allocation never throws: a buffer that cannot be had is status 8.
#ifndef KORVAL_BULK_BULK_RESOURCES_H
#define KORVAL_BULK_BULK_RESOURCES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "foundation/first_failure.h"
#include "foundation/library_state.h"
#include "korval.h"

namespace korval::detail {

// A zero-filled byte buffer of a size known only at run time.
class BulkBuffer {
 public:
  // 0, or 8 when the memory cannot be had.
  StatusCode Allocate(std::size_t size) {
    bytes_.reset(new (std::nothrow) std::uint8_t[size]());
    size_ = bytes_ ? size : 0;
    return bytes_ ? StatusCode{0} : Status::NotEnoughMemory;
  }
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// A file the operation opened for its own work with the library's own open
// mode. Close() reports the close's status; a file still open when the
// object goes away is closed without one (the failure that ended the phase
// is the one reported).
class OwnFile {
 public:
  OwnFile() = default;
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;
  ~OwnFile() {
    if (open_) CloseFile(handle_);
  }

  // nameWithNul as the file layer takes it.
  StatusCode Open(const std::string& nameWithNul) {
    std::int32_t size = 0;
    const StatusCode opened = OpenFile(nameWithNul, OwnOpenMode(), handle_, size);
    open_ = opened == 0;
    return opened;
  }
  StatusCode Close() {
    if (!open_) return 0;
    open_ = false;
    return CloseFile(handle_);
  }
  FileHandle handle() const { return handle_; }

 private:
  FileHandle handle_ = 0;
  bool open_ = false;
};

}  // namespace korval::detail

#endif
