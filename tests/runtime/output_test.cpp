/*
 * Checks the direct output calls by the cells they leave on the screen. They share a colour state:
 * while no colours are set, show and blank_area keep the colours already in the cells, and after
 * set_colours they use the set ones until default_colours is called.
 */
#include "runtime/output.h"

#include <gtest/gtest.h>

#include "look_fixture.h"

#include "platform/backend.h"
#include "runtime/runtime.h"
#include "runtime/window.h"
#include "screen_fixture.h"

namespace kx::runtime {
namespace {

using testing::kHighlightAttr;
using testing::kLowerHalfBlock;
using testing::kTextAttr;
using testing::kUpperHalfBlock;
using testing::kWindowAttr;
using testing::question_window;

using testing::ScreenTest;

class OutputTest : public ScreenTest {
 protected:
  void SetUp() override { rt().screen.fill({25, 1, 1, 80}, {'x', 0x70}); }
};

TEST_F(OutputTest, ShowKeepsTheScreensColoursUntilColoursAreSet) {
  show(25, 35, "Opening Files");
  EXPECT_EQ(text_at(25, 35, 13), "Opening Files");
  EXPECT_EQ(attr_at(25, 35), 0x70);

  // Foreground 0 on background 7 is 0x70, and blink adds 0x80.
  set_colours(0, 7);
  set_blink(true);
  show(25, 41, "Please Wait....");
  EXPECT_EQ(attr_at(25, 41), 0xF0);
  set_blink(false);
  show(25, 1, 42LL);
  EXPECT_EQ(text_at(25, 1, 2), "42");
  EXPECT_EQ(attr_at(25, 1), 0x70);

  set_colours(15, 1);
  show(5, 5, "hi");
  EXPECT_EQ(attr_at(5, 5), 0x1F);
  default_colours();
  show(5, 5, "ho");
  EXPECT_EQ(text_at(5, 5, 2), "ho");
  // The 0x1F is now the one that "hi" left in these cells, not a set colour.
  EXPECT_EQ(attr_at(5, 5), 0x1F);
}

TEST_F(OutputTest, ShowCentredLandsWhereTheCentringRuleSays) {
  // 25 characters in 80 columns: 1 + (80 - 25 + 1) / 2 = 29, ending at 53. The cells on either
  // side held an x, so the blanks there show that more than the text itself is written.
  show_centred(25, 1, 80, "Press any key to continue");
  EXPECT_EQ(text_at(25, 29, 25), "Press any key to continue");
  EXPECT_EQ(text_at(25, 28, 1), " ");
  EXPECT_EQ(text_at(25, 54, 1), " ");
  show_centred(25, 1, 80, "Opening Files");
  EXPECT_EQ(text_at(25, 35, 13), "Opening Files");
}

TEST_F(OutputTest, BlankAndRepaintAreas) {
  blank_area({25, 1, 1, 80});
  EXPECT_EQ(text_at(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(attr_at(25, 80), 0x70);  // kept

  set_colours(7, 0);
  // Sixteen columns from 5 end at 20, so 4 and 21 are the first cells outside.
  repaint_area({25, 5, 1, 16});
  EXPECT_EQ(attr_at(25, 4), 0x70);
  EXPECT_EQ(attr_at(25, 5), 0x07);
  EXPECT_EQ(attr_at(25, 20), 0x07);
  EXPECT_EQ(attr_at(25, 21), 0x70);

  rt().screen.write(3, 1, "abc", 0x1F);
  set_colours(0, 7);
  blank_area({3, 1, 1, 2});
  EXPECT_EQ(rt().screen.at(3, 1), (platform::Cell{' ', 0x70}));
  EXPECT_EQ(rt().screen.at(3, 3), (platform::Cell{'c', 0x1F}));

  default_colours();
  // Unlike show, repainting does not keep the cell's colour when none is set: 0x1F becomes 0x07.
  repaint_area({3, 3, 1, 1});
  EXPECT_EQ(attr_at(3, 3), 0x07);  // the default colours
}

TEST_F(OutputTest, ScrollOpensLinesInTheAreasColour) {
  rt().screen.fill({13, 6, 11, 70}, {' ', 0x70});
  for (int r = 13; r <= 23; ++r) rt().screen.write(r, 6, "row " + std::to_string(r), 0x70);
  rt().screen.write(13, 5, "|", 0x07);  // outside the area
  scroll_up({13, 6, 11, 70});
  EXPECT_EQ(text_at(13, 6, 6), "row 14");
  EXPECT_EQ(text_at(22, 6, 6), "row 23");
  EXPECT_EQ(rt().screen.at(23, 6), (platform::Cell{' ', 0x70}));
  EXPECT_EQ(text_at(13, 5, 1), "|");
  // The rows move back down, but the text of the first row was lost by the scroll up, so row 13
  // opens blank.
  scroll_down({13, 6, 11, 70});
  EXPECT_EQ(text_at(14, 6, 6), "row 14");
  EXPECT_EQ(rt().screen.at(13, 6), (platform::Cell{' ', 0x70}));
}

TEST_F(OutputTest, HideCursor) {
  rt().screen.set_cursor_shape(platform::CursorShape::underline());
  hide_cursor();
  EXPECT_TRUE(rt().screen.cursor_shape().hidden());
}

TEST_F(OutputTest, MonochromeMappingAppliesToDrawnColours) {
  rt().display_flags = platform::kDisplayMono;
  // The flag has to be set first: the constructor draws the window, and the checks read the cells
  // it drew.
  Window w(question_window().text(15, 24, "text", kTextAttr));
  EXPECT_EQ(attr_at(12, 10), 0x07);
  EXPECT_EQ(attr_at(15, 24), 0x0F);
  EXPECT_EQ(attr_at(25, 10), 0x70);
}

}  // namespace
}  // namespace kx::runtime
