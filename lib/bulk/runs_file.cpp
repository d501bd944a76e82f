#include "bulk/runs_file.h"

#include "foundation/host.h"

namespace korval::detail {

std::string RunsFileName() {
  constexpr char kRunsFile[] = "$<RUNS>$.TMP";
  std::string name = CurrentHost().Environment("KORTMP").value_or("");
  // This host separates directories with "/"; a value that already ends in
  // either separator gets none added.
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  return name + kRunsFile;
}

}  // namespace korval::detail
