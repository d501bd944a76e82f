// The console when standard output is not a terminal (a pipe, a file, CI):
// a plain transcript of lines without escape sequences. Placing the cursor
// within the current line overwrites that line's text, so each line is
// written as it finally reads on screen, once it ends. Ended lines gather in
// a block that is written out at most every 20 ms, when it grows large,
// before a key wait and at the end: never one write per line.
#ifndef KORVAL_DEMO_PLAIN_CONSOLE_H
#define KORVAL_DEMO_PLAIN_CONSOLE_H

#include <ostream>
#include <string>

#include "console.h"
#include "interval_flush.h"

namespace demo {

class PlainConsole final : public Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // keysAvailable: someone at a terminal hears the bell and can press a key;
  // otherwise the bell and the key wait do nothing, so that a scripted run
  // never blocks. The program passes false: the transcript goes to a pipe or
  // a file.
  PlainConsole(std::ostream& out, bool keysAvailable);
  ~PlainConsole() override { Finish(); }
  PlainConsole(const PlainConsole&) = delete;
  PlainConsole& operator=(const PlainConsole&) = delete;

  // Writes the current line if it holds text, ended, and everything still
  // waiting.
  void Finish();

  void ClearScreen() override;
  void Write(std::string_view text) override;
  void EndLine() override;
  void MoveToColumn(int column) override;
  // Moving to another row ends the current line first.
  void MoveTo(int row, int column) override;
  int CursorRow() const override { return row_; }
  void SetScrollRegion(int top, int bottom) override;
  void ResetScrollRegion() override;
  void Bell() override;
  void WaitForKey() override;

 private:
  void EmitLine();
  void LineFeed();
  // Writes the block of ended lines and flushes the stream; with the
  // interval's mutex held.
  void Show();

  std::ostream& out_;
  const bool keysAvailable_;
  std::string line_;
  std::string block_;  // ended lines not written yet
  int row_ = 1;
  int column_ = 1;
  int bottom_ = kRows;
  IntervalFlush flush_{[this] { Show(); }};  // last: its flusher starts at once
};

}  // namespace demo

#endif
