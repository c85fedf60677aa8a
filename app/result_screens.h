// The layouts of the searches' screens: the result list (its texts and columns come from
// the kind, app/selector_kind.h), the AC/DC detail window, the DC/DC memo window and the
// information backdrop. Each is a Layout with the numbers of its fields, so that the
// procedures fill cells by name.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/screen.h"
#include "app/look.h"
#include "app/records.h"
#include "runtime/layout.h"

namespace kx::app {

inline constexpr int kListRows = 11;  // list rows on a page (screen rows 13 to 23)
inline constexpr int kListFirstRow = 13;
// The area that one-line scrolling moves: the list rows from the model number to the page.
inline constexpr platform::Rect kListScrollArea{13, 6, kListRows, 70};

// Where a cell of a list row lies.
struct ListColumn {
  int col, width;
};

// The texts of a result list: the label before the count on row 10, the heading row 11
// (its text, the columns of the requested outputs' heading cells, the text after them and
// its column).
struct ListLook {
  const char* label;
  const char* heading;
  std::span<const int> heading_cols;
  const char* heading_tail;
  int tail_col;
};

struct ListScreen {
  runtime::Layout layout;
  int count_field = 0;              // the count after "... Models Found ="
  std::vector<int> heading_fields;  // heading cell k at [k - 1]
  int list_field = 0;               // the point list over the rows
  int first_cell_field = 0;         // row 1's first cell
  int cells_per_row = 0;
  // Where a row is marked while its detail view is open: the bar's start to the model
  // number's end.
  platform::Rect mark_area(int r) const { return {first_row + r - 1, mark_col, 1, mark_width}; }
  int first_row = 0, mark_col = 0, mark_width = 0;
  // The field of cell c (0-based, in the order of the row's columns) of list row r (1 to 11).
  int cell(int r, int c) const { return first_cell_field + (r - 1) * cells_per_row + c; }
  int row_first(int r) const { return cell(r, 0); }
  int row_last(int r) const { return cell(r, cells_per_row - 1); }
};

// A result list with the look and the row cells given; row is the point list's index (ROW).
ListScreen list_screen(uint8_t& row, const ListLook& look, std::span<const ListColumn> cells);

// The memo box of the detail and memo windows: one row per memo line.
inline constexpr platform::Rect kMemoBox{12, 26, static_cast<int>(kMemoLines), static_cast<int>(kMemoLineWidth)};

struct DetailScreen {
  runtime::Layout layout;
  int memo_first = 0;  // memo line 1; lines 2 to 11 follow
  // The dimensions page (AC/DC only): labels, values, the handbook reference line.
  int labels[3] = {};  // "Length", "Width", "Height"
  int units[3] = {};   // "in." after each value
  int values[3] = {};
  int refer = 0, handbook = 0, handbook_tail = 0;
};

// The AC/DC detail window: the frame, the memo box and the dimensions page's cells.
DetailScreen ac_detail_screen();
// The DC/DC memo window: the same frame with only the memo box.
DetailScreen dc_memo_screen();
// The information backdrop: 24 x 80 at row 1, column 1, without fields.
runtime::Layout info_backdrop();

}  // namespace kx::app
