// Runs a program under ptrace and counts the system calls by which it
// changes files: writes to files (not to the standard streams), creating
// opens, truncations, renames and deletions. The program can be stopped with
// SIGKILL at the entry of its k-th such call, so that the call does not
// happen and the files hold exactly what the first k - 1 calls left: a stop
// anywhere that a crash or a power cut could make, one call at a time.
// x86-64 Linux only (FileEventTracingWorks says whether it is available).
#ifndef KORVAL_TESTS_SUPPORT_FILE_EVENT_TRACER_H
#define KORVAL_TESTS_SUPPORT_FILE_EVENT_TRACER_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace korval::testing {

struct FileEvent {
  enum class Kind { Write, Create, Truncate, Rename, Delete };
  Kind kind = Kind::Write;
  std::string path;             // the file written, created, renamed or deleted
  std::string target;           // a rename's new name
  std::size_t bytes = 0;        // a write's length
  unsigned char firstByte = 0;  // a write's first byte
};

bool FileEventTracingWorks();

// Runs program with arguments in directory, standard input and output on
// /dev/null, KORTMP unset. With stopAt above 0 the program is killed at the
// entry of its stopAt-th file event. Answers the events it saw (at most
// stopAt - 1 of them when it was stopped).
std::vector<FileEvent> RunTracingFileEvents(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const std::filesystem::path& directory,
                                            std::size_t stopAt);

}  // namespace korval::testing

#endif
