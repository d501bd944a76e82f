/*
 * Deletes a file by name only when the library's existence test, given a NUL-terminated copy,
 * returns -1.
 */
#include "script_files.h"

#include "korval.h"
#include "program_files.h"

namespace demo {

void DeleteIfPresent(std::string_view name) {
  std::string withNul(name);
  withNul.push_back('\0');
  if (korval::FileExists(withNul) == -1) DeleteNamedFile(std::string(name));
}

}  // namespace demo
