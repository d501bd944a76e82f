/*
 * Drives three Console implementations through the same calls and checks what each leaves behind:
 * ScreenModel keeps an in-memory screen whose rows and cursor are read back, PlainConsole writes a
 * transcript with one text line per screen line, and AnsiConsole writes VT100 control sequences
 * while tracking the cursor row itself. Each test holds a table of named cases whose Actions
 * lambda takes any Console, and each case runs on a fresh console with its name in every failure
 * message. TerminalBuffer stands in for the terminal, keeping a snapshot of the stream and a count
 * at each flush. The timing tests use it to check that text shows up without a further write, and
 * that running counters and long listings cause only a limited number of flushes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ansi_console.h"
#include "plain_console.h"
#include "screen_model.h"

namespace demo {
namespace {

using Actions = std::function<void(Console&)>;

// Writes "line first" through "line last", inclusive, each followed by a line end.
void WriteLines(Console& console, int first, int last) {
  for (int i = first; i <= last; ++i) console.WriteLine("line " + std::to_string(i));
}

// The append step's running counter: each number overwrites the last.
void RunningCounter(Console& console) {
  // Every number starts at column 15, so the row ends up showing only the last one, 1200.
  console.Write(" Records added");
  for (int n = 1; n <= 1200; ++n) {
    console.MoveToColumn(15);
    console.WriteNumber(n);
  }
  // The pattern "####.#" is six wide, so 0.4 comes out as "   0.4".
  console.WriteFormatted(" (####.# secs)", {0.4F});
  console.EndLine();
}

// rows lists only the rows to check; the cursor is 1-based and is read after all actions have run.
struct ScreenCase {
  const char* name;
  Actions actions;
  std::vector<std::pair<int, std::string>> rows;  // row number, its text
  int cursorRow;
  int cursorColumn;
};

TEST(ScreenModel, OperationsLeaveTheExpectedRowsAndCursor) {
  const ScreenCase cases[] = {
      {"counter overwrites within its line",
       RunningCounter,
       {{1, " Records added 1200  (   0.4 secs)"}, {2, ""}},
       2,
       1},
      {"text without a line end continues the line",
       [](Console& c) {
         c.Write(".reindex");
         // 22 characters on row 1 leave the cursor at column 23.
         c.Write(" (   1.0 secs)");
       },
       {{1, ".reindex (   1.0 secs)"}},
       1,
       23},
      {"column placement beyond the text leaves blanks",
       [](Console& c) {
         c.Write("ab");
         // Columns 3 to 5 become blanks, "x" goes in column 6, and the cursor ends at 7.
         c.MoveToColumn(6);
         c.Write("x");
       },
       {{1, "ab   x"}},
       1,
       7},
      {"row and column placement",
       [](Console& c) {
         c.MoveTo(24, 1);
         c.Write(".quit");
       },
       {{24, ".quit"}, {1, ""}},
       24,
       6},
      {"wraps after column 80",
       [](Console& c) { c.Write(std::string(80, 'a') + "bcd"); },
       {{1, std::string(80, 'a')}, {2, "bcd"}},
       2,
       4},
      {"a full row then a line end leaves no empty row",
       [](Console& c) {
         // After exactly 80 characters, the line end moves down one row, not two.
         c.Write(std::string(80, 'a'));
         c.WriteLine("");
         c.Write("next");
       },
       {{1, std::string(80, 'a')}, {2, "next"}},
       2,
       5},
      {"the whole screen scrolls at the bottom",
       [](Console& c) { WriteLines(c, 1, 30); },
       {{1, "line 7"}, {24, "line 30"}, {25, ""}},
       25,
       1},
      {"only the region scrolls and the header above it stays",
       [](Console& c) {
         c.WriteLine(".list all");
         c.WriteLine("RECORD");
         c.SetScrollRegion(c.CursorRow(), 24);
         WriteLines(c, 1, 40);
       },
       {{1, ".list all"}, {2, "RECORD"}, {3, "line 20"}, {23, "line 40"}, {24, ""}},
       24,
       1},
      {"lifting the region lets the whole screen scroll again",
       [](Console& c) {
         c.SetScrollRegion(3, 10);
         WriteLines(c, 1, 12);
         c.ResetScrollRegion();
         c.MoveTo(25, 1);
         c.WriteLine("x");
       },
       {{1, "line 2"}, {2, "line 6"}, {8, "line 12"}, {24, "x"}, {25, ""}},
       25,
       1},
      {"a line end below the region stops on the last row without scrolling",
       [](Console& c) {
         c.WriteLine("top");
         c.SetScrollRegion(2, 5);
         c.MoveTo(25, 1);
         // Row 25 lies below the region, so the line end stays on row 25 without scrolling, and
         // "over" overwrites the first four letters of "bottom".
         c.WriteLine("bottom");
         c.Write("over");
       },
       {{1, "top"}, {25, "overom"}},
       25,
       5},
      {"a region of one row is ignored",
       [](Console& c) {
         c.SetScrollRegion(24, 24);
         WriteLines(c, 1, 26);
       },
       {{1, "line 3"}, {24, "line 26"}},
       25,
       1},
      {"clearing empties the screen and homes the cursor",
       [](Console& c) {
         WriteLines(c, 1, 3);
         c.ClearScreen();
         c.Write("WELCOME");
       },
       {{1, "WELCOME"}, {2, ""}, {3, ""}},
       1,
       8},
  };
  for (const ScreenCase& c : cases) {
    ScreenModel screen;
    c.actions(screen);
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(screen.RowText(row), text) << c.name << ", row " << row;
    }
    EXPECT_EQ(screen.CursorRow(), c.cursorRow) << c.name;
    EXPECT_EQ(screen.CursorColumn(), c.cursorColumn) << c.name;
  }
}

TEST(ScreenModel, CountsBellsAndKeyWaits) {
  ScreenModel screen;
  screen.Bell();
  screen.WaitForKey();
  screen.Bell();
  EXPECT_EQ(screen.Bells(), 2);
  EXPECT_EQ(screen.KeyWaits(), 1);
}

struct TranscriptCase {
  const char* name;
  Actions actions;
  const char* transcript;
};

// Each line reaches the transcript once, as it finally reads on screen.
TEST(PlainConsole, WritesEachLineAsItFinallyReads) {
  const TranscriptCase cases[] = {
      {"counter overwrites within its line", RunningCounter,
       " Records added 1200  (   0.4 secs)\n"},
      {"a shorter number overwrites only its own positions",
       [](Console& c) {
         // "9" replaces only column 7, giving "count 92345".
         c.Write("count 12345");
         c.MoveToColumn(7);
         c.Write("9");
       },
       "count 92345\n"},
      {"column placement beyond the text leaves blanks",
       [](Console& c) {
         c.Write("ab");
         c.MoveToColumn(5);
         c.Write("x");
       },
       "ab  x\n"},
      {"moving to another row ends the current line first",
       [](Console& c) {
         c.WriteLine("listing");
         c.Write("last");
         // Moving to another row first writes "last" out as its own line.
         c.MoveTo(24, 1);
         c.Write(".quit");
       },
       "listing\nlast\n.quit\n"},
      {"moving to another row from an empty line adds no empty line",
       [](Console& c) {
         c.WriteLine("listing");
         c.MoveTo(24, 1);
         c.Write(".quit");
       },
       "listing\n.quit\n"},
      {"moving within the same row overwrites",
       [](Console& c) {
         c.Write("abcdef");
         // Moving within the same row overwrites instead of starting a new transcript line.
         c.MoveTo(c.CursorRow(), 3);
         c.Write("XY");
       },
       "abXYef\n"},
      {"an empty line end is an empty line",
       [](Console& c) {
         c.WriteLine("WELCOME");
         c.EndLine();
         c.WriteLine("I/O error");
       },
       "WELCOME\n\nI/O error\n"},
      {"clearing ends a line in progress",
       [](Console& c) {
         c.Write("partial");
         // Clearing writes out "partial" instead of dropping it.
         c.ClearScreen();
         c.WriteLine("WELCOME");
       },
       "partial\nWELCOME\n"},
      {"wraps after column 80", [](Console& c) { c.WriteLine(std::string(80, 'a') + "bc"); },
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nbc\n"},
      {"regions, bell and key wait write nothing without a keyboard",
       [](Console& c) {
         c.SetScrollRegion(3, 24);
         c.Write("x");
         c.Bell();
         c.WaitForKey();
         c.ResetScrollRegion();
       },
       "x\n"},
  };
  for (const TranscriptCase& c : cases) {
    std::ostringstream out;
    {
      // Each case writes into its own stream, and the inner scope ends the console before the text
      // is compared.
      PlainConsole console(out, false);
      c.actions(console);
    }  // the unended line is written at the end
    EXPECT_EQ(out.str(), c.transcript) << c.name;
  }
}

TEST(PlainConsole, TracksTheCursorRowAsTheScreenDoes) {
  std::ostringstream out;
  PlainConsole plain(out, false);
  ScreenModel screen;
  // Both consoles run the same calls: after 5 lines the row is 6, the region covers rows 6 to 24,
  // and 35 more lines leave the row at the region's bottom, 24.
  for (Console* console : {static_cast<Console*>(&plain), static_cast<Console*>(&screen)}) {
    WriteLines(*console, 1, 5);
    console->SetScrollRegion(console->CursorRow(), 24);
    WriteLines(*console, 6, 40);
  }
  EXPECT_EQ(plain.CursorRow(), 24);
  EXPECT_EQ(screen.CursorRow(), 24);
}

struct AnsiCase {
  const char* name;
  Actions actions;
  const char* output;
  int cursorRow;
};

TEST(AnsiConsole, WritesVt100SequencesAndTracksTheCursorRow) {
  const AnsiCase cases[] = {
      {"clear screen", [](Console& c) { c.ClearScreen(); }, "\033[2J\033[H", 1},
      {"line ends move down",
       [](Console& c) {
         c.WriteLine("a");
         c.Write("b");
       },
       "a\r\nb", 2},
      {"column of the current row",
       [](Console& c) {
         c.EndLine();
         c.EndLine();
         // The column move is sent as an absolute position using the tracked row, 3.
         c.MoveToColumn(15);
       },
       "\r\n\r\n\033[3;15H", 3},
      {"row and column", [](Console& c) { c.MoveTo(24, 1); }, "\033[24;1H", 24},
      {"setting the region puts the cursor back",
       [](Console& c) {
         c.MoveTo(5, 1);
         // Setting a region is followed by a move back to the tracked position, 5;1.
         c.SetScrollRegion(5, 24);
       },
       "\033[5;1H\033[5;24r\033[5;1H", 5},
      {"a line end at the region's bottom stays on that row",
       [](Console& c) {
         c.SetScrollRegion(3, 6);
         c.MoveTo(6, 1);
         c.EndLine();
         // Line ends on the region's bottom row keep the tracked row at 6.
         c.EndLine();
       },
       "\033[3;6r\033[1;1H\033[6;1H\r\n\r\n", 6},
      {"lifting the region", [](Console& c) { c.ResetScrollRegion(); }, "\033[r\033[1;1H", 1},
      {"bell", [](Console& c) { c.Bell(); }, "\a", 1},
      {"control bytes from data do not reach the terminal",
       [](Console& c) { c.Write("a\033[2Jb\x7f"); }, "a?[2Jb?", 1},
      {"the tracked row follows the terminal's wrap",
       [](Console& c) { c.Write(std::string(81, 'w')); },
       "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", 2},
  };
  for (const AnsiCase& c : cases) {
    std::ostringstream out;
    // Each case gets its own stream, so output holds only what that case's actions wrote.
    AnsiConsole console(out, 25, 80, false);
    c.actions(console);
    EXPECT_EQ(out.str(), c.output) << c.name;
    EXPECT_EQ(console.CursorRow(), c.cursorRow) << c.name;
  }
}

// The terminal's side of the stream: what the flushes so far have shown,
// and how many there were.
class TerminalBuffer : public std::stringbuf {
 public:
  std::string Shown() {
    const std::lock_guard lock(mutex_);
    return shown_;
  }
  int Flushes() {
    const std::lock_guard lock(mutex_);
    return flushes_;
  }

 protected:
  int sync() override {
    const std::lock_guard lock(mutex_);
    // str() is everything written so far, so each flush replaces the snapshot with the whole
    // output up to that point.
    shown_ = str();
    ++flushes_;
    return 0;
  }

 private:
  std::mutex mutex_;
  std::string shown_;
  int flushes_ = 0;
};

// ".reindex" and ".pack" are followed by a long library call that writes
// nothing; their text must not wait for the next write to be shown.
TEST(AnsiConsole, WrittenTextIsShownSoonAlsoWhenNothingFollows) {
  TerminalBuffer terminal;
  std::ostream out(&terminal);
  AnsiConsole console(out, 25, 80, false);
  console.WriteLine(".set index to catalog.dex");
  console.Write(".reindex");
  // Nothing is written during the sleep, so the text must already have been flushed on the
  // console's own schedule, even the unended ".reindex".
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(terminal.Shown(), ".set index to catalog.dex\r\n.reindex");
}

TEST(AnsiConsole, RunningCountersAreFlushedAtMostEveryTwentyMilliseconds) {
  TerminalBuffer terminal;
  std::ostream out(&terminal);
  const auto start = std::chrono::steady_clock::now();
  {
    AnsiConsole console(out, 25, 80, false);
    RunningCounter(console);
    const int flushes = terminal.Flushes();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // At most one flush per 20 ms that passed, plus one; e.g. 100 ms allows 6 flushes for all 1200
    // counter updates.
    EXPECT_LE(flushes, elapsed / std::chrono::milliseconds(20) + 1);
  }
  // After the console is destroyed, the output ends with the timing and a line end, which is 15
  // characters.
  EXPECT_EQ(terminal.Shown().substr(terminal.Shown().size() - 15), "(   0.4 secs)\r\n");
}

// The listing ends one line per record; the transcript must not cost a
// system call (here: a flush) per line.
TEST(PlainConsole, LinesAreWrittenInBlocksAtMostEveryTwentyMilliseconds) {
  TerminalBuffer file;
  std::ostream out(&file);
  std::string expected;
  const auto start = std::chrono::steady_clock::now();
  {
    PlainConsole console(out, false);
    for (int i = 1; i <= 20000; ++i) {
      const std::string line = " " + std::to_string(i) + "  ABC12345 STEEL BOLT";
      console.WriteLine(line);
      expected += line + "\n";
    }
    const int flushes = file.Flushes();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Blocks of 64 KB go out at once whatever the interval.
    const auto blocks = static_cast<long>(expected.size() / 65536);
    // Each complete 64 KB block allows one more flush on top of the time-based limit.
    EXPECT_LE(flushes, elapsed / std::chrono::milliseconds(20) + 1 + blocks);
  }
  EXPECT_EQ(file.Shown(), expected);
}

// A line ended just before a long library call is shown during the call.
TEST(PlainConsole, AnEndedLineIsShownSoonAlsoWhenNothingFollows) {
  TerminalBuffer file;
  std::ostream out(&file);
  PlainConsole console(out, false);
  console.WriteLine(".set index to catalog.dex");
  console.Write(".reindex");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Only the ended line is shown; ".reindex" is still unended, so it is not in the transcript yet.
  EXPECT_EQ(file.Shown(), ".set index to catalog.dex\n");
}

TEST(AnsiConsole, ClosingLiftsTheRegionAndEndsTheLine) {
  std::ostringstream out;
  {
    AnsiConsole console(out, 25, 80, false);
    console.SetScrollRegion(4, 24);
    console.Write(".quit");
  }
  // Closing lifts the region, returns the cursor to 1;6 after ".quit", and ends the line.
  EXPECT_EQ(out.str(), "\033[4;24r\033[1;1H.quit\033[r\033[1;6H\r\n");
}

}  // namespace
}  // namespace demo
