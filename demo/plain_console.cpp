#include "plain_console.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "terminal_keys.h"

namespace demo {
namespace {

// A block this large is written out at once, whatever the interval.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

PlainConsole::PlainConsole(std::ostream& out, bool keysAvailable)
    : out_(out), keysAvailable_(keysAvailable) {}

void PlainConsole::Finish() {
  flush_.Stop();
  if (!line_.empty()) EmitLine();
  const std::lock_guard lock(flush_.Mutex());
  flush_.Now();
}

void PlainConsole::EmitLine() {
  const std::lock_guard lock(flush_.Mutex());
  block_ += line_;
  block_ += '\n';
  line_.clear();
  if (block_.size() >= kBlockSize) {
    flush_.Now();
  } else {
    flush_.Soon();
  }
}

void PlainConsole::Show() {
  out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
  out_.flush();
  block_.clear();
}

// Rows are tracked as on the 80 by 25 screen so that CursorRow answers as
// the terminal would; they do not change what is written.
void PlainConsole::LineFeed() {
  if (row_ != bottom_ && row_ < kRows) ++row_;
}

void PlainConsole::ClearScreen() {
  if (!line_.empty()) EmitLine();
  row_ = 1;
  column_ = 1;
}

// Text longer than the screen's 80 columns wraps onto a line of its own, as
// on screen. The text goes in as pieces that each fit the rest of the line.
void PlainConsole::Write(std::string_view text) {
  while (!text.empty()) {
    if (column_ > kColumns) {
      EmitLine();
      LineFeed();
      column_ = 1;
    }
    const auto position = static_cast<std::size_t>(column_ - 1);
    const std::string_view piece = text.substr(0, static_cast<std::size_t>(kColumns) - position);
    if (line_.size() < position) line_.resize(position, ' ');
    line_.replace(position, std::min(piece.size(), line_.size() - position), piece);
    column_ += static_cast<int>(piece.size());
    text.remove_prefix(piece.size());
  }
}

void PlainConsole::EndLine() {
  EmitLine();
  LineFeed();
  column_ = 1;
}

void PlainConsole::MoveToColumn(int column) { column_ = std::clamp(column, 1, kColumns); }

void PlainConsole::MoveTo(int row, int column) {
  row = std::clamp(row, 1, kRows);
  if (row != row_ && !line_.empty()) EmitLine();
  row_ = row;
  MoveToColumn(column);
}

void PlainConsole::SetScrollRegion(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (top >= bottom) return;  // ignored, as the terminal ignores it
  bottom_ = bottom;
}

void PlainConsole::ResetScrollRegion() { bottom_ = kRows; }

// The bell goes to the terminal on standard error, never into the transcript.
void PlainConsole::Bell() {
  if (!keysAvailable_ || isatty(STDERR_FILENO) != 1) return;
  ssize_t ignored = write(STDERR_FILENO, "\a", 1);
  (void)ignored;
}

void PlainConsole::WaitForKey() {
  if (!keysAvailable_) return;
  {
    const std::lock_guard lock(flush_.Mutex());
    flush_.Now();
  }
  WaitForKeyPress();
}

}  // namespace demo
