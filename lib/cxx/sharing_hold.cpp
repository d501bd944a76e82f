// Files held with a stronger sharing while an operation needs them so.
#include <algorithm>
#include <string>

#include "cxx/bindings.h"

namespace korval::detail {

// Takes the file handle from the table information that GetTableInfo returns.
FileHandle FileOf(const TableBinding& table) {
  TableInfo info;
  std::int16_t noDetails = 99;
  Check(GetTableInfo(table.handle, info, noDetails), table.path, "find its file");
  return info.fileHandle;
}

// The key length and key count that CheckIndexHandle also returns are not used.
FileHandle FileOf(const IndexBinding& index) {
  std::int16_t keyLength = 0;
  std::int32_t keyCount = 0;
  FileHandle file = 0;
  Check(CheckIndexHandle(index.handle, keyLength, keyCount, file), index.path, "find its file");
  return file;
}

SharingHold::~SharingHold() {
  // Back to the usual sharing, which never refuses: it is weaker than the
  // one held.
  for (const Held& held : held_) SetFileSharing(held.file, held.usual);
}

void SharingHold::Take(FileHandle file, bool readOnly, std::int16_t wanted, const std::string& path,
                       std::string_view action) {
  const StatusCode status = SetFileSharing(file, wanted);
  if (status == Status::SharingViolation) {
    Fail(status, path, action,
         wanted == kAlone ? "it is open elsewhere (in this program or another), and " +
                                std::string(action) + " needs it to itself"
                          : "it is open for writing elsewhere (in this program or another), "
                            "and its records must stay as they are while " +
                                std::string(action) + " reads them");
  }
  Check(status, path, action);
  // A file is recorded only after its sharing was changed, so the destructor restores only those
  // files. Its usual sharing follows UsualSharing for the given readOnly.
  held_.push_back({file, UsualSharing(readOnly)});
}

void SharingHold::Forget(FileHandle file) {
  // Removes every entry for the file, so the destructor leaves that file's sharing alone.
  std::erase_if(held_, [file](const Held& held) { return held.file == file; });
}

}  // namespace korval::detail
