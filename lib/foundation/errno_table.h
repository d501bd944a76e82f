// The one place that turns the host's errno values into DOS codes.
#ifndef KORVAL_FOUNDATION_ERRNO_TABLE_H
#define KORVAL_FOUNDATION_ERRNO_TABLE_H

#include <string>

#include "korval.h"

namespace korval::detail {

enum class TransferDirection { None, Read, Write };

// path is the file the failing call named (empty when it named none); it
// tells "file not found" (2) from "path not found" (3).
StatusCode DosCodeFromErrno(int error, const std::string& path,
                            TransferDirection direction = TransferDirection::None);

}  // namespace korval::detail

#endif
