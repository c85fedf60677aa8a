/*
 * Exercises the in-memory text screen: writing, scrolling, saving and redrawing a rectangle, and
 * cursor shapes. Rows and columns count from 1 on a screen of 25 by 80, and a Rect is given as
 * top, left, height, width. Each test starts from a new Screen and reads cells back with at(), so
 * nothing is shown on a terminal.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::platform {
namespace {

// Does no clipping of its own; the caller keeps col + n - 1 within the row.
std::string row_text(const Screen& s, int row, int col, int n) {
  std::string out;
  for (int c = col; c < col + n; ++c) out += static_cast<char>(s.at(row, c).ch);
  return out;
}

TEST(Screen, WriteClipsAtTheRightEdge) {
  Screen s;
  // Columns 78, 79 and 80 take A, B and C; D and E are dropped.
  s.write(3, 78, "ABCDE", 0x1F);
  EXPECT_EQ(row_text(s, 3, 78, 3), "ABC");
  EXPECT_EQ(s.at(3, 78).attr, 0x1F);
  EXPECT_EQ(s.at(4, 1).ch, ' ');  // nothing wrapped onto the next row
}

TEST(Screen, WriteCharsKeepsAttributes) {
  Screen s;
  // Gives the bottom row an attribute first, so the test can tell that write_chars() leaves it
  // alone, where write() sets one.
  s.paint({25, 1, 1, 80}, 0x70);
  s.write_chars(25, 35, "Opening Files");
  EXPECT_EQ(row_text(s, 25, 35, 13), "Opening Files");
  EXPECT_EQ(s.at(25, 40).attr, 0x70);
}

struct ScrollCase {
  bool up;
  int n;
  // Expected character for each of rows 10 to 13, top to bottom, after the scroll.
  const char* rows[4];
};

TEST(Screen, ScrollMovesOnlyTheRectangle) {
  const ScrollCase cases[] = {
      {true, 1, {"B", "C", "D", " "}},
      {true, 2, {"C", "D", " ", " "}},
      {false, 1, {" ", "A", "B", "C"}},
      {true, 4, {" ", " ", " ", " "}},   // n not less than the height blanks it
      {false, 0, {" ", " ", " ", " "}},  // so does 0
  };
  for (const auto& tc : cases) {
    Screen s;
    // Puts A to D in a rectangle one column wide, with an x beside each row to reveal a scroll
    // that reaches too far.
    for (int i = 0; i < 4; ++i) {
      s.put(10 + i, 5, {static_cast<uint8_t>('A' + i), 0x70});
      s.put(10 + i, 6, {'x', 0x07});  // outside the rectangle
    }
    if (tc.up)
      s.scroll_up({10, 5, 4, 1}, tc.n, 0x17);
    else
      s.scroll_down({10, 5, 4, 1}, tc.n, 0x17);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s.at(10 + i, 5).ch, static_cast<uint8_t>(tc.rows[i][0])) << "row " << i << " n " << tc.n;
      EXPECT_EQ(s.at(10 + i, 6).ch, 'x');
    }
    // Scrolling up by one opens the bottom line, row 10 + 3 = 13.
    if (tc.up && tc.n == 1) {
      EXPECT_EQ(s.at(13, 5).attr, 0x17);  // the opened line takes the attribute
    }
  }
}

// A WindowImage carries the cursor's position and shape along with the cells, so all of them are
// changed between save() and draw().
TEST(Screen, SaveAndDrawRestoresCellsAndCursor) {
  Screen s;
  s.write(10, 3, "under", 0x07);
  s.set_cursor(5, 6);
  s.set_cursor_shape(CursorShape::full_block());
  WindowImage img = s.save({10, 3, 16, 76});
  EXPECT_EQ(img.cells.size(), 16u * 76u);
  s.fill({10, 3, 16, 76}, {' ', 0x17});
  s.set_cursor(1, 1);
  s.hide_cursor();
  s.draw(img);
  EXPECT_EQ(row_text(s, 10, 3, 5), "under");
  EXPECT_EQ(s.cursor_row(), 5);
  EXPECT_EQ(s.cursor_col(), 6);
  EXPECT_EQ(s.cursor_shape(), CursorShape::full_block());
}

TEST(Screen, WindowImageBytesHaveTheNineByteHeader) {
  Screen s;
  s.set_cursor(4, 7);
  s.set_cursor_shape({6, 7});
  s.put(2, 3, {'Q', 0x4F});
  WindowImage img = s.save({2, 3, 1, 2}, 3);
  auto b = img.to_bytes();
  // Two cells follow the header, each a character and an attribute byte: 9 + 2 * 2 = 13.
  ASSERT_EQ(b.size(), 9u + 4u);
  EXPECT_EQ(b[0], 3);  // display flags
  EXPECT_EQ(b[1], 2);  // top
  EXPECT_EQ(b[2], 3);  // left
  // Width comes before height here, the reverse of the order in Rect.
  EXPECT_EQ(b[3], 2);  // width
  EXPECT_EQ(b[4], 1);  // height
  // Cursor positions are stored from 0, and column before row: column 7 becomes 6, row 4 becomes
  // 3.
  EXPECT_EQ(b[5], 6);  // cursor column - 1
  EXPECT_EQ(b[6], 3);  // cursor row - 1
  EXPECT_EQ(b[7], 7);  // end line
  EXPECT_EQ(b[8], 6);  // start line
  EXPECT_EQ(b[9], 'Q');
  EXPECT_EQ(b[10], 0x4F);
}

TEST(Screen, SaveClipsToTheScreen) {
  Screen s;
  // Five rows from 24 and five columns from 79 would end at 28 and 83; only 24 to 25 and 79 to 80
  // exist, which leaves 2 by 2.
  WindowImage img = s.save({24, 79, 5, 5});
  EXPECT_EQ(img.rect, (Rect{24, 79, 2, 2}));
  EXPECT_EQ(img.cells.size(), 4u);
}

}  // namespace
}  // namespace kx::platform

namespace kx::platform {
namespace {

// Either condition is enough to hide the cursor: {0x26, 7} has bit 5 set although its low bits, 6,
// do not exceed 7, and {15, 0} is hidden by its order alone.
TEST(CursorShape, HiddenByBitFiveOrByStartBelowEnd) {
  struct Case {
    CursorShape shape;
    bool hidden;
    bool block;
  };
  const Case cases[] = {
      {{6, 7}, false, false},   // underline
      {{0, 7}, false, true},    // block
      {{0x20, 0}, true, false}, // bit 5
      {{0x26, 7}, true, false},
      {{15, 0}, true, false},   // start below end: no cursor on a VGA
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shape.hidden(), c.hidden) << int(c.shape.start) << "/" << int(c.shape.end);
    EXPECT_EQ(c.shape.block(), c.block) << int(c.shape.start) << "/" << int(c.shape.end);
  }
}

}  // namespace
}  // namespace kx::platform
