#include "ansi_console.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "terminal_keys.h"

namespace demo {
namespace {

constexpr char kEscape = '\033';
// Running counters change once per record; showing them this often keeps
// them live without a system call per record.
constexpr auto kFlushInterval = std::chrono::milliseconds(20);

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
  if (regionSet_) ResetScrollRegion();
  if (column_ != 1) out_ << "\r\n";
  out_.flush();
}

void AnsiConsole::ClearScreen() {
  out_ << kEscape << "[2J" << kEscape << "[H" << std::flush;
  row_ = 1;
  column_ = 1;
}

// The terminal wraps after its last column when the next character comes;
// the tracked position follows it.
void AnsiConsole::Write(std::string_view text) {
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
  FlushSoon();
}

void AnsiConsole::EndLine() {
  out_ << "\r\n";
  FlushSoon();
  LineFeed();
  column_ = 1;
}

// A line feed on the region's bottom row scrolls the region and leaves the
// cursor there; below the region the cursor stops on the last row.
void AnsiConsole::LineFeed() {
  if (row_ != bottom_ && row_ < rows_) ++row_;
}

void AnsiConsole::MoveToColumn(int column) {
  column_ = std::clamp(column, 1, columns_);
  PlaceCursor();
}

void AnsiConsole::MoveTo(int row, int column) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_);
  PlaceCursor();
}

// Setting or lifting the region (DECSTBM) homes the cursor, so it is put back.
void AnsiConsole::SetScrollRegion(int top, int bottom) {
  top = std::clamp(top, 1, rows_);
  bottom = std::clamp(bottom, 1, rows_);
  if (top >= bottom) return;  // the terminal ignores a region of fewer than two rows
  top_ = top;
  bottom_ = bottom;
  regionSet_ = true;
  NoteScrollRegionActive(true);
  out_ << kEscape << '[' << top_ << ';' << bottom_ << 'r';
  PlaceCursor();
}

void AnsiConsole::ResetScrollRegion() {
  top_ = 1;
  bottom_ = rows_;
  regionSet_ = false;
  out_ << kEscape << "[r";
  PlaceCursor();
  NoteScrollRegionActive(false);
}

void AnsiConsole::PlaceCursor() {
  out_ << kEscape << '[' << row_ << ';' << std::min(column_, columns_) << 'H';
  FlushSoon();
}

void AnsiConsole::FlushSoon() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ < kFlushInterval) return;
  out_.flush();
  lastFlush_ = now;
}

void AnsiConsole::Bell() { out_ << '\a' << std::flush; }

void AnsiConsole::WaitForKey() {
  out_.flush();
  if (keysAvailable_) WaitForKeyPress();
}

}  // namespace demo
