// The console on a terminal: VT100 sequences for clearing, cursor placement,
// the scrolling region and the bell. The terminal cannot be asked where its
// cursor is without reading from it, so the cursor is tracked here.
#ifndef KORVAL_DEMO_ANSI_CONSOLE_H
#define KORVAL_DEMO_ANSI_CONSOLE_H

#include <ostream>

#include "console.h"
#include "interval_flush.h"

namespace demo {

class AnsiConsole final : public Console {
 public:
  // rows and columns: the terminal's size. keysAvailable: standard input is
  // a terminal, so WaitForKey reads a key from it.
  AnsiConsole(std::ostream& out, int rows, int columns, bool keysAvailable);
  // Lifts a scrolling region still set and ends an unended line, so that the
  // shell's prompt starts on a line of its own.
  ~AnsiConsole() override;
  AnsiConsole(const AnsiConsole&) = delete;
  AnsiConsole& operator=(const AnsiConsole&) = delete;

  void ClearScreen() override;
  void Write(std::string_view text) override;
  void EndLine() override;
  void MoveToColumn(int column) override;
  void MoveTo(int row, int column) override;
  int CursorRow() const override { return row_; }
  void SetScrollRegion(int top, int bottom) override;
  void ResetScrollRegion() override;
  void Bell() override;
  void WaitForKey() override;

 private:
  void LineFeed();
  // Puts the terminal's cursor on the tracked position.
  void PlaceCursor();

  std::ostream& out_;
  const int rows_;
  const int columns_;
  const bool keysAvailable_;
  int row_ = 1;
  int column_ = 1;
  int top_ = 1;
  int bottom_;
  bool regionSet_ = false;
  // Writes show soon; clearing the screen, the bell, the key wait and the
  // end show at once.
  IntervalFlush flush_{[this] { out_.flush(); }};  // last: its flusher starts at once
};

}  // namespace demo

#endif
