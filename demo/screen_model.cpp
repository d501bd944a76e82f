#include "screen_model.h"

#include <algorithm>

namespace demo {

ScreenModel::ScreenModel() : cells_(kRows, std::string(kColumns, ' ')) {}

void ScreenModel::ClearScreen() {
  for (std::string& row : cells_) row.assign(kColumns, ' ');
  row_ = 1;
  column_ = 1;
}

void ScreenModel::Write(std::string_view text) {
  for (const char c : text) {
    if (column_ > kColumns) {
      LineFeed();
      column_ = 1;
    }
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
    ++column_;
  }
}

void ScreenModel::EndLine() {
  LineFeed();
  column_ = 1;
}

// Below a scrolling region the cursor moves down to the last row and stays
// there without scrolling, as on the terminal.
void ScreenModel::LineFeed() {
  if (row_ == bottom_) {
    const auto top = cells_.begin() + (top_ - 1);
    const auto bottom = cells_.begin() + bottom_;
    std::rotate(top, top + 1, bottom);
    cells_[static_cast<std::size_t>(bottom_ - 1)].assign(kColumns, ' ');
  } else if (row_ < kRows) {
    ++row_;
  }
}

void ScreenModel::MoveToColumn(int column) { column_ = std::clamp(column, 1, kColumns); }

void ScreenModel::MoveTo(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
}

// A region of fewer than two rows is ignored, as the terminal ignores it.
void ScreenModel::SetScrollRegion(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
}

void ScreenModel::ResetScrollRegion() {
  top_ = 1;
  bottom_ = kRows;
}

std::string ScreenModel::RowText(int row) const {
  if (row < 1 || row > kRows) return {};
  const std::string& cells = cells_[static_cast<std::size_t>(row - 1)];
  return cells.substr(0, cells.find_last_not_of(' ') + 1);
}

}  // namespace demo
