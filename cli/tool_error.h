// Failures of the korval tool. Every failure ends the command with one line
// on standard error that names the file, what was being done and why it
// failed, and with exit status 2.
#ifndef KORVAL_CLI_TOOL_ERROR_H
#define KORVAL_CLI_TOOL_ERROR_H

#include <stdexcept>
#include <string>

#include "korval.h"

namespace korval::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitCheckFailed = 1;
inline constexpr int kExitError = 2;

class ToolError : public std::runtime_error {
 public:
  ToolError(const std::string& file, const std::string& action, const std::string& reason);
};

// The status's meaning in words with its number: "file not found (status 2)".
std::string StatusReason(StatusCode status);

// Throws a ToolError carrying the status's meaning when status is not 0.
void Require(StatusCode status, const std::string& file, const std::string& action);

}  // namespace korval::cli

#endif
