// Failures of the korval tool. Every failure ends the command with one line
// on standard error that names the file, what was being done and why it
// failed, and with exit status 2.
#ifndef KORVAL_CLI_TOOL_ERROR_H
#define KORVAL_CLI_TOOL_ERROR_H

#include <stdexcept>
#include <string>
#include <utility>

#include "korval.hpp"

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
// The same for a failure the C++ layer reports, with what it adds.
std::string Reason(const Error& error);

// Throws a ToolError carrying the status's meaning when status is not 0.
void Require(StatusCode status, const std::string& file, const std::string& action);

// Runs work and gives what it gives; a failure the C++ layer reports
// becomes the tool's line: file, action, and the reason.
template <typename Work>
decltype(auto) Doing(const std::string& file, const std::string& action, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const Error& error) {
    throw ToolError(file, action, Reason(error));
  }
}

}  // namespace korval::cli

#endif
