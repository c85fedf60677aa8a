/*
 * Checks the boxes that message_box draws and MessageBox takes away again, by reading back cells
 * of the screen: frame characters, colours, text position and shadow. A '.' fill before drawing
 * tells untouched cells from drawn ones. message_box itself leaves the box standing and returns
 * the saved image of the area, while a MessageBox object restores the screen and the cursor when
 * it goes out of scope.
 */
#include "runtime/message_box.h"

#include <gtest/gtest.h>

#include "errors_fixture.h"
#include "platform/attributes.h"

namespace kx::runtime {
namespace {

using MessageBoxTest = testing::RuntimeTest;

// The box covers rows 5 to 10 and columns 10 to 29, which leaves row 11 and column 30 for a
// shadow.
constexpr int kRow = 5, kCol = 10, kRows = 6, kCols = 20;

TEST_F(MessageBoxTest, FrameStyles) {
  const struct {
    uint8_t style;
    // In the tee rows both top corners are the same joint character, while the bottom corners and
    // the sides stay those of the same style without the tee.
    uint8_t tl, tr, bl, br, horizontal, vertical;
  } cases[] = {
      {0, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},                                          // ╔╗╚╝ ═ ║
      {kBoxSingleHorizontal, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},                        // ╓╖╙╜ ─ ║
      {kBoxSingleVertical, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},                          // ╒╕╘╛ ═ │
      {kBoxSingleHorizontal | kBoxSingleVertical, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // ┌┐└┘ ─ │
      {kBoxTeeTop, 0xCB, 0xCB, 0xC8, 0xBC, 0xCD, 0xBA},                                  // ╦
      {kBoxTeeTop | kBoxSingleHorizontal, 0xD2, 0xD2, 0xD3, 0xBD, 0xC4, 0xBA},           // ╥
      {kBoxTeeTop | kBoxSingleVertical, 0xD1, 0xD1, 0xD4, 0xBE, 0xCD, 0xB3},             // ╤
      {kBoxTeeTop | kBoxSingleHorizontal | kBoxSingleVertical, 0xC2, 0xC2, 0xC0, 0xD9, 0xC4, 0xB3},  // ┬
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    // Filled again for each style, so that a cell the box fails to draw shows as '.' and not as a
    // remnant of the box before.
    rt().screen.fill(platform::Rect::full(), {'.', 0x07});
    message_box(kRow, kCol, kRows, kCols, 0x4F, 0x4F, {}, c.style);
    const int bottom = kRow + kRows - 1, right = kCol + kCols - 1;
    EXPECT_EQ(ch_at(kRow, kCol), c.tl);
    EXPECT_EQ(ch_at(kRow, right), c.tr);
    EXPECT_EQ(ch_at(bottom, kCol), c.bl);
    EXPECT_EQ(ch_at(bottom, right), c.br);
    for (int x = kCol + 1; x < right; ++x) {
      EXPECT_EQ(ch_at(kRow, x), c.horizontal);
      EXPECT_EQ(ch_at(bottom, x), c.horizontal);
    }
    for (int y = kRow + 1; y < bottom; ++y) {
      EXPECT_EQ(ch_at(y, kCol), c.vertical);
      EXPECT_EQ(ch_at(y, right), c.vertical);
      EXPECT_EQ(text_at(y, kCol + 1, kCols - 2), std::string(kCols - 2, ' '));
    }
    EXPECT_EQ(ch_at(kRow - 1, kCol), '.');
    EXPECT_EQ(ch_at(bottom + 1, kCol + 1), '.') << "no shadow without bit 3";
    EXPECT_EQ(ch_at(kRow + 1, right + 1), '.');
  }
}

TEST_F(MessageBoxTest, FrameAndFillAttributesAndTheCentredText) {
  rt().screen.fill(platform::Rect::full(), {'.', 0x07});
  message_box(kRow, kCol, kRows, kCols, 0x9E, 0x4F, "Title", 0);
  EXPECT_EQ(attr_at(kRow, kCol), 0x9E);
  EXPECT_EQ(attr_at(kRow + 2, kCol + 3), 0x4F);
  // Column 10 + (20 - 5 + 1) / 2 = 18; the frame's foreground and blink over the fill's background.
  EXPECT_EQ(text_at(kRow + 1, 18, 5), "Title");
  EXPECT_EQ(ch_at(kRow + 1, 17), ' ');
  // 0x9E gives the foreground 0x0E and the blink bit 0x80, and 0x4F gives the background 0x40:
  // together 0xCE.
  EXPECT_EQ(attr_at(kRow + 1, 18), 0xCE);
  EXPECT_EQ(attr_at(kRow + 1, 17), 0x4F);
}

TEST_F(MessageBoxTest, ATextWiderThanTheBoxStaysInside) {
  // Thirty letters meet an inside of 18 columns, so the text is cut to 18 and both sides of the
  // frame survive.
  message_box(kRow, kCol, kRows, kCols, 0x4F, 0x4F, std::string(30, 'T'), 0);
  EXPECT_EQ(ch_at(kRow + 1, kCol), 0xBA);
  EXPECT_EQ(ch_at(kRow + 1, kCol + kCols - 1), 0xBA);
  EXPECT_EQ(text_at(kRow + 1, kCol + 1, kCols - 2), std::string(kCols - 2, 'T'));
}

TEST_F(MessageBoxTest, ShadowKeepsTheCharactersAndDarkensThem) {
  rt().screen.fill(platform::Rect::full(), {'.', 0x1F});
  const platform::WindowImage saved = message_box(kRow, kCol, kRows, kCols, 0x4F, 0x4F, {}, kBoxShadow);
  // The saved area is one row and one column larger than the box, so that putting it back removes
  // the shadow too.
  EXPECT_EQ(saved.rect, (platform::Rect{kRow, kCol, kRows + 1, kCols + 1}));
  const int shadow_col = kCol + kCols, shadow_row = kRow + kRows;
  // The shadow lies one down and one right of the box: column 30 from row 6, and row 11 from
  // column 11. That is why the two cells checked last keep 0x1F.
  for (int y = kRow + 1; y <= shadow_row; ++y) EXPECT_EQ(rt().screen.at(y, shadow_col), (platform::Cell{'.', 0x08}));
  for (int x = kCol + 1; x < shadow_col; ++x) EXPECT_EQ(rt().screen.at(shadow_row, x), (platform::Cell{'.', 0x08}));
  EXPECT_EQ(rt().screen.at(kRow, shadow_col), (platform::Cell{'.', 0x1F}));
  EXPECT_EQ(rt().screen.at(shadow_row, kCol), (platform::Cell{'.', 0x1F}));
}

// On a monochrome display the shadow is a light shade, and attributes go through the mapping.
TEST_F(MessageBoxTest, MonochromeShadowAndAttributes) {
  for (uint8_t flags : {uint8_t{2}, uint8_t{3}, uint8_t{6}}) {
    SCOPED_TRACE(static_cast<int>(flags));
    rt().display_flags = flags;
    rt().screen.fill(platform::Rect::full(), {'.', 0x1F});
    message_box(kRow, kCol, kRows, kCols, 0x4F, 0x4F, {}, kBoxShadow);
    EXPECT_EQ(rt().screen.at(kRow + 1, kCol + kCols), (platform::Cell{0xB0, 0x07}));
    EXPECT_EQ(rt().screen.at(kRow + kRows, kCol + 1), (platform::Cell{0xB0, 0x07}));
    // Compared with mono_map itself, so this tests that the mapping is applied, not what it maps
    // to.
    EXPECT_EQ(attr_at(kRow, kCol), platform::mono_map(0x4F));
    EXPECT_EQ(attr_at(kRow + 2, kCol + 2), platform::mono_map(0x4F));
  }
}

TEST_F(MessageBoxTest, MessageBoxObjectRestoresTheScreenAndCursor) {
  rt().screen.fill(platform::Rect::full(), {'.', 0x17});
  rt().screen.set_cursor(3, 4);
  const std::vector<platform::Cell> before = rt().screen.cells();
  {
    MessageBox box(kRow, kCol, kRows, kCols, 0x4F, "Box", kBoxShadow);
    EXPECT_EQ(ch_at(kRow, kCol), 0xC9);
    // Moved and hidden while the box is up, so that the checks below fail unless the destructor
    // restores both position and shape.
    rt().screen.set_cursor(kRow + 1, kCol + 1);
    rt().screen.hide_cursor();
  }
  EXPECT_EQ(rt().screen.cells(), before);
  EXPECT_EQ(rt().screen.cursor_row(), 3);
  EXPECT_EQ(rt().screen.cursor_col(), 4);
  EXPECT_FALSE(rt().screen.cursor_shape().hidden());
}

}  // namespace
}  // namespace kx::runtime
