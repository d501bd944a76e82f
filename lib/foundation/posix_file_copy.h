// A second name for a file where the file system cannot give it one: a copy
// of the file, committed to disk. Part of the POSIX host.
#ifndef KORVAL_FOUNDATION_POSIX_FILE_COPY_H
#define KORVAL_FOUNDATION_POSIX_FILE_COPY_H

#include <string>

#include "korval.h"

namespace korval::detail {

// Whether link() failed with error because this file cannot have a second
// name here (a file system without hard links, too many links, or links
// refused to this user), so that a copy has to serve instead.
bool NoHardLinkThere(int error);

// Copies the file existing to copy, which must not exist (80), with the same
// permissions, and commits the copy to disk. A copy that fails on the way is
// removed again. 0, -2 when the disk is full, or a DOS code.
StatusCode CopyCommitted(const std::string& existing, const std::string& copy);

}  // namespace korval::detail

#endif
