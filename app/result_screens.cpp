/*
 * Turns fixed screen coordinates and a kind's column table into layouts, which the caller opens as
 * windows and then fills by field number. Numbers follow the order of the adds, and callers reach
 * list cells and memo lines by counting on from a first number, so each such loop must add its
 * fields without a gap. The detail and memo windows share one frame; the AC/DC one appends its own
 * cells after the memo lines.
 */
#include "app/result_screens.h"

#include "app/look.h"

namespace kx::app {

using runtime::DisplayField;
using runtime::Layout;
using runtime::PointListField;

// The window, the half-block lines and the painted rows, the count and the heading cells,
// the point list, then the cells of every row (characters only, in the colours of the
// painted rows).
ListScreen list_screen(uint8_t& row, const ListLook& look, std::span<const ListColumn> cells) {
  ListScreen s;
  Layout& l = s.layout;
  l = runtime::window_layout(10, 3, 15, 76, kWindowAttr);
  l.text(10, 29, look.label, kTextAttr);
  l.text(11, 6, look.heading, kTextAttr);
  l.text(11, look.tail_col, look.heading_tail, kTextAttr);
  l.line(12, 4, 74, kLowerHalfBlock, kWindowAttr);
  l.paint({kListFirstRow, 4, kListRows, 74}, kHighlightAttr);
  // The row is fixed at kListFirstRow + kListRows, 13 + 11 = 24; a change to either constant must
  // move this line too.
  l.line(24, 4, 74, kUpperHalfBlock, kWindowAttr);
  s.count_field = l.add(DisplayField{.row = 10, .col = 50, .width = 3, .attr = kTextAttr});
  for (int col : look.heading_cols) s.heading_fields.push_back(l.add(DisplayField{.row = 11, .col = col, .width = 4, .attr = kTextAttr}));
  s.list_field = l.add(PointListField{.row = kListFirstRow, .col = 5, .rows = kListRows, .cols = 1, .bar_width = 72,
                                      .index = row, .wrap = false});
  s.first_row = kListFirstRow;
  s.mark_col = 5;
  // The mark covers the bar's start and the whole first cell: a cell at column 6, 15 wide, gives 6
  // + 15 - 5 = 16, columns 5 to 20.
  s.mark_width = cells.front().col + cells.front().width - s.mark_col;
  s.cells_per_row = static_cast<int>(cells.size());
  for (int r = 1; r <= kListRows; ++r)
    for (const ListColumn& c : cells) {
      // With 8 cells in a row, the third cell of row 2 is first_cell_field + 8 + 2.
      const int k = l.add(DisplayField{.row = kListFirstRow + r - 1, .col = c.col, .width = c.width});
      if (r == 1 && &c == &cells.front()) s.first_cell_field = k;
    }
  return s;
}

namespace {

// The frame of the detail and memo windows and the memo box's lines.
DetailScreen framed_memo_window() {
  DetailScreen d;
  Layout& l = d.layout;
  l = runtime::window_layout(10, 22, 15, 57, kWindowAttr);
  l.line(10, 23, 55, kLowerHalfBlock, kWindowAttr);
  l.areas.push_back({{11, 23, 13, 1}, kWindowAttr, kFullBlock});
  l.areas.push_back({{11, 77, 13, 1}, kWindowAttr, kFullBlock});
  l.line(24, 23, 55, kUpperHalfBlock, kWindowAttr);
  for (int i = 0; i < kMemoBox.height; ++i) {
    const int k = l.add(DisplayField{.row = kMemoBox.row + i, .col = kMemoBox.col, .width = kMemoBox.width, .attr = kWindowAttr});
    if (i == 0) d.memo_first = k;
  }
  return d;
}

}  // namespace

// The added cells share rows with the memo box, so the caller blanks the box before it shows the
// dimensions.
DetailScreen ac_detail_screen() {
  DetailScreen d = framed_memo_window();
  Layout& l = d.layout;
  const int label_cols[3] = {30, 48, 65}, value_cols[3] = {29, 46, 63}, unit_cols[3] = {35, 52, 69};
  for (int i = 0; i < 3; ++i) {
    d.labels[i] = l.add(DisplayField{.row = 15, .col = label_cols[i], .width = 6, .attr = kTextAttr});
    d.values[i] = l.add(DisplayField{.row = 17, .col = value_cols[i], .width = 5, .attr = kTextAttr});
    d.units[i] = l.add(DisplayField{.row = 17, .col = unit_cols[i], .width = 3, .attr = kTextAttr});
  }
  d.refer = l.add(DisplayField{.row = 21, .col = 29, .width = 14, .attr = kWindowAttr});
  d.handbook = l.add(DisplayField{.row = 21, .col = 43, .width = 2, .attr = kWindowAttr});
  d.handbook_tail = l.add(DisplayField{.row = 21, .col = 45, .width = 28, .attr = kWindowAttr});
  return d;
}

// The dimension field numbers stay 0 here, so only the memo lines may be filled.
DetailScreen dc_memo_screen() { return framed_memo_window(); }

Layout info_backdrop() { return runtime::window_layout(1, 1, 24, 80, kWindowAttr); }

}  // namespace kx::app
