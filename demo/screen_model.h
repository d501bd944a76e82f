// An 80 by 25 screen in memory that behaves like the terminal: characters
// land in cells, the line wraps after column 80, and a line end on the bottom
// row of the scrolling region scrolls that region. Tests read rows back.
#ifndef KORVAL_DEMO_SCREEN_MODEL_H
#define KORVAL_DEMO_SCREEN_MODEL_H

#include <string>
#include <vector>

#include "console.h"

namespace demo {

class ScreenModel final : public Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  ScreenModel();

  void ClearScreen() override;
  void Write(std::string_view text) override;
  void EndLine() override;
  void MoveToColumn(int column) override;
  void MoveTo(int row, int column) override;
  int CursorRow() const override { return row_; }
  void SetScrollRegion(int top, int bottom) override;
  void ResetScrollRegion() override;
  void Bell() override { ++bells_; }
  void WaitForKey() override { ++keyWaits_; }

  // The row's text without trailing blanks.
  std::string RowText(int row) const;
  // 81 right after column 80 was written: the next character wraps first.
  int CursorColumn() const { return column_; }
  int Bells() const { return bells_; }
  int KeyWaits() const { return keyWaits_; }

 private:
  void LineFeed();

  std::vector<std::string> cells_;
  int row_ = 1;
  int column_ = 1;
  int top_ = 1;
  int bottom_ = kRows;
  int bells_ = 0;
  int keyWaits_ = 0;
};

}  // namespace demo

#endif
