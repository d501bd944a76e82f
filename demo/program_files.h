// The demonstration's own file operations. They go straight to the host, not
// through the library, and a failure throws std::filesystem::filesystem_error
// (or std::system_error), which ends the program with the host's message.
#ifndef KORVAL_DEMO_PROGRAM_FILES_H
#define KORVAL_DEMO_PROGRAM_FILES_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace demo {

void DeleteNamedFile(const std::string& name);
// Renames from to to, replacing a file of that name in one step: at every
// moment the name holds the old file or the new one, never none.
void ReplaceNamedFile(const std::string& from, const std::string& to);

// The input file of fixed-length lines, read byte-wise from the start. A
// missing file is created empty first.
class InputLines {
 public:
  static constexpr std::size_t kLineLength = 41;
  using Line = std::array<std::uint8_t, kLineLength>;

  explicit InputLines(const std::string& name);
  ~InputLines();
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  // Reads the next line; true only when all 41 bytes arrived (a shorter last
  // line does not count). A read that fails throws std::system_error.
  bool Read(Line& line);
  void Close();

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
};

}  // namespace demo

#endif
