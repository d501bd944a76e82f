// Error: a status with its text, the file and what was being done.
#include <string>

#include "cxx/bindings.h"

namespace korval {
namespace {

// Composes "file: action: status text (status N)" and appends ": detail" when there is a detail;
// for example, an empty file, action "open", status 32 and no detail give "open: " then the status
// text, then " (status 32)".
std::string Message(StatusCode status, const std::string& file, std::string_view action,
                    std::string_view detail) {
  // A binding that was moved from has no path, so the message then starts with the action.
  std::string text = file.empty() ? std::string() : file + ": ";
  text.append(action);
  text += ": ";
  text += StatusText(status);
  text += " (status " + std::to_string(status) + ")";
  if (!detail.empty()) {
    text += ": ";
    text.append(detail);
  }
  return text;
}

}  // namespace

Error::Error(StatusCode status, std::string file, std::string_view action, std::string_view detail)
    : std::runtime_error(Message(status, file, action, detail)),
      status_(status),
      file_(std::move(file)),
      detail_(detail) {}

namespace detail {

void Fail(StatusCode status, const std::string& file, std::string_view action,
          std::string_view detail) {
  throw Error(status, file, action, detail);
}

void CheckOpen(StatusCode status, const std::string& file, bool readOnly) {
  // Every status other than 32 goes through Check, which returns on 0. Only a sharing refusal gets
  // the explanation, which differs for a read-only open and a read/write one.
  if (status != Status::SharingViolation) return Check(status, file, "open");
  Fail(status, file, "open",
       readOnly ? "another program (or another object of this one) holds it to itself"
                : "another program (or another object of this one) has it open for writing or "
                  "holds it to itself; one writer at a time");
}

}  // namespace detail
}  // namespace korval
