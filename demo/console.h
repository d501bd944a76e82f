// The text console the demonstration writes its transcript to. Rows and
// columns count from 1. Three implementations: a VT100 terminal, a plain line
// transcript for pipes and files, and an 80 by 25 screen model for tests.
#ifndef KORVAL_DEMO_CONSOLE_H
#define KORVAL_DEMO_CONSOLE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "output_format.h"

namespace demo {

class Console {
 public:
  virtual ~Console() = default;

  virtual void ClearScreen() = 0;
  // Writes text at the cursor without ending the line.
  virtual void Write(std::string_view text) = 0;
  // Ends the current line: the cursor goes to column 1 of the next row, or
  // stays on the bottom row of the scrolling region while the region scrolls.
  virtual void EndLine() = 0;
  virtual void MoveToColumn(int column) = 0;
  virtual void MoveTo(int row, int column) = 0;
  virtual int CursorRow() const = 0;
  // Only rows top..bottom scroll from now on; the cursor stays where it is.
  virtual void SetScrollRegion(int top, int bottom) = 0;
  virtual void ResetScrollRegion() = 0;
  virtual void Bell() = 0;
  virtual void WaitForKey() = 0;

  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }
  void WriteNumber(std::int64_t value) { Write(NumberChars(value).View()); }
  void WriteFormatted(std::string_view pattern, std::initializer_list<FormatValue> values) {
    Write(FormatTemplate(pattern, values));
  }
  void WriteFormatted(const CompiledTemplate& compiled, std::initializer_list<FormatValue> values) {
    formatted_.clear();
    compiled.AppendTo(formatted_, values);
    Write(formatted_);
  }

 private:
  std::string formatted_;  // reused: the listing writes one line per record
};

}  // namespace demo

#endif
