/*
 * Builds the runs file's name from the KORTMP directory and creates the file under the first name
 * that the file layer does not refuse with a sharing violation.
 */
#include "bulk/runs_file.h"

#include "foundation/host.h"
#include "foundation/library_state.h"

namespace korval::detail {
namespace {

constexpr int kRunsFileNames = 100;

}  // namespace

std::string RunsFileName(int number) {
  std::string name = CurrentHost().Environment("KORTMP").value_or("");
  // This host separates directories with "/"; a value that already ends in
  // either separator gets none added.
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  if (number == 0) return name + "$<RUNS>$.TMP";
  // Two digits for numbers 1..99, so number 7 gives "$<RUNS>$.T07".
  const char digits[] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10),
                         '\0'};
  return name + "$<RUNS>$.T" + digits;
}

StatusCode CreateRunsFile(std::string& nameWithNul, FileHandle& handle) {
  StatusCode status = Status::SharingViolation;
  // The loop stops at the first result other than a sharing violation, success or any other
  // failure; after all 100 names it returns the last sharing violation.
  for (int number = 0; number < kRunsFileNames && status == Status::SharingViolation; ++number) {
    nameWithNul = WithNul(RunsFileName(number));
    status = CreateWorkingFile(nameWithNul, handle);
  }
  return status;
}

}  // namespace korval::detail
