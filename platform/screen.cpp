/*
 * Keeps a grid of text cells in one row-major vector and lets callers write, fill, scroll, save
 * and restore parts of it. Writes of single cells test their position and drop what falls outside;
 * the rectangle operations cut their area with clip first and then index the grid directly through
 * ref. A saved image carries its cells together with the cursor, so drawing it restores both.
 */
#include "platform/screen.h"

#include <algorithm>

namespace kx::platform {

namespace {

// The part of r that lies on the screen; an empty rect when none does.
Rect clip(const Rect& r) {
  // Edges are inclusive, hence the - 1: a rect at row 24 with height 5 ends at row 28, is cut to
  // 25, and comes back with height 2.
  int top = std::max(r.row, 1);
  int left = std::max(r.col, 1);
  int bottom = std::min(r.row + r.height - 1, kRows);
  int right = std::min(r.col + r.width - 1, kCols);
  // Both sizes become 0 even if one direction overlaps, so loops over the result do nothing and
  // the scrolls need to test only the height.
  if (bottom < top || right < left) return {top, left, 0, 0};
  return {top, left, bottom - top + 1, right - left + 1};
}

}  // namespace

std::vector<uint8_t> WindowImage::to_bytes() const {
  std::vector<uint8_t> out;
  // The reservation is exact: 9 header bytes and 2 per cell, 4009 for a full screen.
  out.reserve(byte_size());
  out.push_back(display_flags);
  out.push_back(static_cast<uint8_t>(rect.row));
  out.push_back(static_cast<uint8_t>(rect.col));
  out.push_back(static_cast<uint8_t>(rect.width));
  out.push_back(static_cast<uint8_t>(rect.height));
  out.push_back(static_cast<uint8_t>(cursor_col - 1));
  out.push_back(static_cast<uint8_t>(cursor_row - 1));
  out.push_back(cursor_shape.end);
  out.push_back(cursor_shape.start);
  for (const Cell& c : cells) {
    out.push_back(c.ch);
    out.push_back(c.attr);
  }
  return out;
}

Screen::Screen() : cells_(static_cast<size_t>(kRows * kCols)) {}

Cell Screen::at(int row, int col) const {
  if (!inside(row, col)) return Cell{};
  return ref(row, col);
}

void Screen::put(int row, int col, Cell cell) {
  if (inside(row, col)) ref(row, col) = cell;
}

void Screen::put_char(int row, int col, uint8_t ch) {
  if (inside(row, col)) ref(row, col).ch = ch;
}

void Screen::put_attr(int row, int col, uint8_t attr) {
  if (inside(row, col)) ref(row, col).attr = attr;
}

// Each character is placed on its own, so text may start left of the screen: from column -1 the
// first two characters are dropped and the third lands in column 1.
void Screen::write(int row, int col, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    put(row, col + static_cast<int>(i), Cell{static_cast<uint8_t>(text[i]), attr});
  }
}

void Screen::write_chars(int row, int col, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    put_char(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]));
  }
}

void Screen::fill(const Rect& r, Cell cell) {
  Rect c = clip(r);
  for (int y = c.row; y < c.row + c.height; ++y)
    for (int x = c.col; x < c.col + c.width; ++x) ref(y, x) = cell;
}

void Screen::paint(const Rect& r, uint8_t attr) {
  Rect c = clip(r);
  for (int y = c.row; y < c.row + c.height; ++y)
    for (int x = c.col; x < c.col + c.width; ++x) ref(y, x).attr = attr;
}

void Screen::scroll_up(const Rect& r, int n, uint8_t attr) {
  Rect c = clip(r);
  if (c.height == 0) return;
  // n is compared with the clipped height: a rect at row 20 with height 10 shows 6 rows, so n = 6
  // already blanks it.
  if (n <= 0 || n >= c.height) {
    fill(c, Cell{' ', attr});
    return;
  }
  // Goes from the top so that each source row is read before it is overwritten. With rows 1-5 and
  // n = 2, rows 3, 4, 5 move to 1, 2, 3, and rows 4-5 are blanked.
  for (int y = c.row; y < c.row + c.height - n; ++y)
    for (int x = c.col; x < c.col + c.width; ++x) ref(y, x) = ref(y + n, x);
  fill({c.row + c.height - n, c.col, n, c.width}, Cell{' ', attr});
}

void Screen::scroll_down(const Rect& r, int n, uint8_t attr) {
  Rect c = clip(r);
  if (c.height == 0) return;
  if (n <= 0 || n >= c.height) {
    fill(c, Cell{' ', attr});
    return;
  }
  // Goes from the bottom for the same reason: with rows 1-5 and n = 2, starting at the top would
  // copy row 1 to row 3 and then on to row 5.
  for (int y = c.row + c.height - 1; y >= c.row + n; --y)
    for (int x = c.col; x < c.col + c.width; ++x) ref(y, x) = ref(y - n, x);
  fill({c.row, c.col, n, c.width}, Cell{' ', attr});
}

void Screen::set_cursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_col_ = std::clamp(col, 1, kCols);
}

WindowImage Screen::save(const Rect& r, uint8_t display_flags) const {
  WindowImage img;
  img.display_flags = display_flags;
  // The image records the clipped rect, so its size matches the cells gathered below.
  img.rect = clip(r);
  img.cursor_row = cursor_row_;
  img.cursor_col = cursor_col_;
  img.cursor_shape = cursor_shape_;
  img.cells.reserve(static_cast<size_t>(img.rect.width * img.rect.height));
  for (int y = img.rect.row; y < img.rect.row + img.rect.height; ++y)
    for (int x = img.rect.col; x < img.rect.col + img.rect.width; ++x) img.cells.push_back(ref(y, x));
  return img;
}

void Screen::draw_cells(const WindowImage& image) {
  const Rect& r = image.rect;
  // An image with fewer cells than its rect claims is not drawn at all, as the loop would read
  // past the end of the vector.
  if (image.cells.size() < static_cast<size_t>(r.width * r.height)) return;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) put(r.row + y, r.col + x, image.cells[static_cast<size_t>(y * r.width + x)]);
}

void Screen::draw(const WindowImage& image) {
  draw_cells(image);
  set_cursor(image.cursor_row, image.cursor_col);
  cursor_shape_ = image.cursor_shape;
}

}  // namespace kx::platform
