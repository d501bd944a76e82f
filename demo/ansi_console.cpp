#include "ansi_console.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "terminal_keys.h"

namespace demo {
namespace {

constexpr char kEscape = '\033';

// Control bytes from record data would otherwise act on the terminal.
char Printable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f ? '?' : c;
}

}  // namespace

AnsiConsole::AnsiConsole(std::ostream& out, int rows, int columns, bool keysAvailable)
    : out_(out),
      rows_(std::max(rows, 2)),
      columns_(std::max(columns, 1)),
      keysAvailable_(keysAvailable),
      bottom_(rows_) {}

AnsiConsole::~AnsiConsole() {
  flush_.Stop();
  if (regionSet_) ResetScrollRegion();
  const std::lock_guard lock(flush_.Mutex());
  if (column_ != 1) out_ << "\r\n";
  flush_.Now();
}

void AnsiConsole::ClearScreen() {
  const std::lock_guard lock(flush_.Mutex());
  out_ << kEscape << "[2J" << kEscape << "[H";
  flush_.Now();
  row_ = 1;
  column_ = 1;
}

// The terminal wraps after its last column when the next character comes;
// the tracked position follows it.
void AnsiConsole::Write(std::string_view text) {
  const std::lock_guard lock(flush_.Mutex());
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (column_ > columns_) {
      LineFeed();
      column_ = 1;
    }
    shown += Printable(c);
    ++column_;
  }
  out_ << shown;
  flush_.Soon();
}

void AnsiConsole::EndLine() {
  const std::lock_guard lock(flush_.Mutex());
  out_ << "\r\n";
  flush_.Soon();
  LineFeed();
  column_ = 1;
}

// A line feed on the region's bottom row scrolls the region and leaves the
// cursor there; below the region the cursor stops on the last row.
void AnsiConsole::LineFeed() {
  if (row_ != bottom_ && row_ < rows_) ++row_;
}

void AnsiConsole::MoveToColumn(int column) {
  const std::lock_guard lock(flush_.Mutex());
  column_ = std::clamp(column, 1, columns_);
  PlaceCursor();
}

void AnsiConsole::MoveTo(int row, int column) {
  const std::lock_guard lock(flush_.Mutex());
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_);
  PlaceCursor();
}

// Setting or lifting the region (DECSTBM) homes the cursor, so it is put back.
void AnsiConsole::SetScrollRegion(int top, int bottom) {
  top = std::clamp(top, 1, rows_);
  bottom = std::clamp(bottom, 1, rows_);
  if (top >= bottom) return;  // the terminal ignores a region of fewer than two rows
  const std::lock_guard lock(flush_.Mutex());
  top_ = top;
  bottom_ = bottom;
  regionSet_ = true;
  NoteScrollRegionActive(true);
  out_ << kEscape << '[' << top_ << ';' << bottom_ << 'r';
  PlaceCursor();
}

void AnsiConsole::ResetScrollRegion() {
  const std::lock_guard lock(flush_.Mutex());
  top_ = 1;
  bottom_ = rows_;
  regionSet_ = false;
  out_ << kEscape << "[r";
  PlaceCursor();
  NoteScrollRegionActive(false);
}

void AnsiConsole::PlaceCursor() {
  out_ << kEscape << '[' << row_ << ';' << std::min(column_, columns_) << 'H';
  flush_.Soon();
}

void AnsiConsole::Bell() {
  const std::lock_guard lock(flush_.Mutex());
  out_ << '\a';
  flush_.Now();
}

void AnsiConsole::WaitForKey() {
  {
    const std::lock_guard lock(flush_.Mutex());
    flush_.Now();
  }
  if (keysAvailable_) WaitForKeyPress();
}

}  // namespace demo
