/*
 * Builds the one-line failure text "file: action: reason" and its reasons from library statuses
 * and errors; any status other than 0 makes Require throw.
 */
#include "tool_error.h"

namespace korval::cli {

ToolError::ToolError(const std::string& file, const std::string& action, const std::string& reason)
    : std::runtime_error(file + ": " + action + ": " + reason) {}

std::string StatusReason(StatusCode status) {
  return std::string(StatusText(status)) + " (status " + std::to_string(status) + ")";
}

std::string Reason(const Error& error) {
  const std::string reason = StatusReason(error.status());
  // An empty detail adds nothing after the status text.
  return error.detail().empty() ? reason : reason + ": " + error.detail();
}

void Require(StatusCode status, const std::string& file, const std::string& action) {
  if (status != 0) throw ToolError(file, action, StatusReason(status));
}

}  // namespace korval::cli
