// The 80 x 25 text screen: cells of a code page 437 character and a PC attribute byte,
// a cursor with a position and a shape. Rows and columns are 1-based. Every drawing
// operation clips to the screen, so callers may pass rectangles that run off an edge.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kx::platform {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A rectangle of the screen: top row, left column, height in rows, width in columns.
struct Rect {
  int row = 1;
  int col = 1;
  int height = 0;
  int width = 0;
  static Rect full() { return {1, 1, kRows, kCols}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Cursor shape as the PC gives it: start and end scan lines. A start line with bit 5
// set (0x20), or a start line below the end line, hides the cursor. Lines 6-7 are the
// underline, 0-7 the block.
struct CursorShape {
  uint8_t start = 6;
  uint8_t end = 7;
  bool hidden() const { return (start & 0x20) != 0 || start > end; }
  bool block() const { return !hidden() && end >= start && end - start >= 3; }
  static CursorShape underline() { return {6, 7}; }
  static CursorShape full_block() { return {0, 7}; }
  static CursorShape off() { return {0x20, 0}; }
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// A saved or drawn screen rectangle with the cursor of that moment. Its byte form is a
// 9-byte header (display flags, top, left, width, height, cursor column - 1, cursor
// row - 1, cursor end line, cursor start line) followed by width x height cells of
// (character, attribute).
struct WindowImage {
  uint8_t display_flags = 0;
  Rect rect;
  int cursor_row = 1;
  int cursor_col = 1;
  CursorShape cursor_shape;
  std::vector<Cell> cells;  // row by row, rect.width * rect.height

  Cell& at(int r, int c) { return cells[static_cast<size_t>((r - 1) * rect.width + (c - 1))]; }
  const Cell& at(int r, int c) const {
    return cells[static_cast<size_t>((r - 1) * rect.width + (c - 1))];
  }
  std::vector<uint8_t> to_bytes() const;
  size_t byte_size() const { return 9 + 2 * cells.size(); }
};

class Screen {
 public:
  Screen();

  Cell at(int row, int col) const;  // a blank cell outside the screen
  bool inside(int row, int col) const {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
  }

  void put(int row, int col, Cell cell);
  void put_char(int row, int col, uint8_t ch);    // keeps the attribute
  void put_attr(int row, int col, uint8_t attr);  // keeps the character

  // Writes text (code page 437 bytes) from (row, col) to the right, cut at column 80.
  void write(int row, int col, std::string_view text, uint8_t attr);
  void write_chars(int row, int col, std::string_view text);  // keeps the attributes

  void fill(const Rect& r, Cell cell);
  void paint(const Rect& r, uint8_t attr);  // attributes only

  // Moves the rectangle's lines up (or down) by n; the n lines that open up are blanks in attr.
  // n of 0, or n not less than the height, blanks the whole rectangle.
  void scroll_up(const Rect& r, int n, uint8_t attr);
  void scroll_down(const Rect& r, int n, uint8_t attr);

  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void set_cursor(int row, int col);
  CursorShape cursor_shape() const { return cursor_shape_; }
  void set_cursor_shape(CursorShape shape) { cursor_shape_ = shape; }
  void hide_cursor() { cursor_shape_ = CursorShape::off(); }

  // Saves the rectangle (clipped to the screen) with the cursor; draw() puts an image back,
  // cells first, then the cursor position and shape.
  WindowImage save(const Rect& r, uint8_t display_flags = 0) const;
  void draw(const WindowImage& image);
  // Draws an image's cells only, leaving the cursor as it is.
  void draw_cells(const WindowImage& image);

  const std::vector<Cell>& cells() const { return cells_; }

 private:
  Cell& ref(int row, int col) { return cells_[static_cast<size_t>((row - 1) * kCols + (col - 1))]; }
  const Cell& ref(int row, int col) const {
    return cells_[static_cast<size_t>((row - 1) * kCols + (col - 1))];
  }

  std::vector<Cell> cells_;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape cursor_shape_;
};

}  // namespace kx::platform
