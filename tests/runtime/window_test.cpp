/*
 * Checks that a Window draws its Layout on construction and puts back the covered screen and
 * cursor on destruction, whether the scope ends normally or by an exception. A test builds a
 * Layout of texts, painted areas and fields, moves it into a Window, and reads cells back from the
 * runtime's screen. Fields are addressed by the numbers that add returns, and accept takes
 * scripted keys to move among the active ones, recording where it ended.
 */
#include "runtime/window.h"

#include <gtest/gtest.h>

#include "look_fixture.h"

#include <optional>

#include "platform/keys.h"
#include "runtime/accept.h"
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

class WindowTest : public ScreenTest {
 protected:
  // A screen where every cell differs, so that a restore that misses a cell shows.
  void scribble() {
    // Letter and attribute both change from one cell to the next, so a restore that is off by a
    // row or column shows too: (1,1) holds 'C' with 4, (1,2) holds 'D' with 5.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        rt().screen.put(r, c, {static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>((r * 3 + c) & 0x7F)});
  }
};

TEST_F(WindowTest, QuestionWindowGeometryAndColours) {
  scribble();
  // Taken just outside the left and upper edges, to show that the window draws nothing beyond its
  // area.
  const platform::Cell outside_left = rt().screen.at(10, 2);
  const platform::Cell above = rt().screen.at(9, 40);
  Window w(question_window().text(15, 24, "What is the Input Voltage type?", kTextAttr)
               .text(25, 19, "Make selection using arrows then press Enter"));
  EXPECT_EQ(rt().screen.at(10, 3), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(rt().screen.at(24, 78), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(rt().screen.at(25, 3), (platform::Cell{' ', 0x70}));
  EXPECT_EQ(rt().screen.at(25, 78), (platform::Cell{' ', 0x70}));
  EXPECT_EQ(rt().screen.at(10, 2), outside_left);
  EXPECT_EQ(rt().screen.at(9, 40), above);
  // The help bar ends at column 78. This cell keeps its scribbled attribute, (25 * 3 + 79) & 0x7F
  // = 0x1A.
  EXPECT_NE(rt().screen.at(25, 79).attr, 0x70);
  EXPECT_EQ(text_at(15, 24, 31), "What is the Input Voltage type?");
  EXPECT_EQ(attr_at(15, 24), 0x1F);
  EXPECT_EQ(text_at(25, 19, 44), "Make selection using arrows then press Enter");
  EXPECT_EQ(attr_at(25, 19), 0x70);  // the help line takes the bar's colours
}

TEST_F(WindowTest, ClosingRestoresTheScreenAndTheCursor) {
  scribble();
  // An unusual position and a hidden cursor, so that a restore to some default would be noticed.
  rt().screen.set_cursor(3, 7);
  rt().screen.hide_cursor();
  const platform::Screen before = rt().screen;
  {
    // The outer window must give back the hidden cursor at (3,7), the inner one the block cursor
    // at (12,12), so each has to save what it found when it opened.
    Window outer(question_window());
    rt().screen.set_cursor(12, 12);
    rt().screen.set_cursor_shape(platform::CursorShape::full_block());
    {
      Window inner(window_layout(1, 1, 24, 80, 0x17));
      rt().screen.write(5, 5, "drawn over", 0x4F);
    }
    // The inner window covered rows 1 to 24 in full; after it closes the outer window's colours
    // are back, not the scribble beneath them.
    EXPECT_EQ(attr_at(10, 3), 0x17);
    EXPECT_EQ(rt().screen.cursor_row(), 12);
    EXPECT_TRUE(rt().screen.cursor_shape().block());
  }
  EXPECT_EQ(rt().screen.cells(), before.cells());
  EXPECT_EQ(rt().screen.cursor_row(), 3);
  EXPECT_EQ(rt().screen.cursor_col(), 7);
  EXPECT_TRUE(rt().screen.cursor_shape().hidden());
}

TEST_F(WindowTest, ClosingOnAnExceptionRestoresToo) {
  scribble();
  const platform::Screen before = rt().screen;
  std::string var = "AC";
  Layout l = question_window();
  // The menu is what makes accept ask for a key; with no active field it would return without
  // reading.
  l.add(MenuField{.row = 15, .col = 57, .width = 2, .variable = &var, .items = {{17, 37, "AC"}}});
  try {
    Window w(std::move(l));
    // The exception leaves the try block, which destroys the Window before the handler runs.
    accept(w);  // the script is empty: the key read throws
    FAIL() << "the accept should have asked for a key";
  } catch (const platform::ScriptExhausted&) {
  }
  EXPECT_EQ(rt().screen.cells(), before.cells());
}

TEST_F(WindowTest, PaintedAreasAndHalfBlockLines) {
  Layout l = question_window();
  // The numbers are row, column and length: 14 cells from column 34 reach column 47, and column 48
  // stays window background.
  l.line(14, 34, 14, kLowerHalfBlock, kWindowAttr);
  // Row, column, height and width: rows 15 to 21, columns 34 to 47, exactly between the two
  // half-block lines.
  l.paint({15, 34, 7, 14}, kHighlightAttr);
  l.line(22, 34, 14, kUpperHalfBlock, kWindowAttr);
  l.text(15, 36, "+ 5    - 5");
  Window w(std::move(l));
  EXPECT_EQ(rt().screen.at(14, 34), (platform::Cell{0xDC, 0x17}));
  EXPECT_EQ(rt().screen.at(14, 47), (platform::Cell{0xDC, 0x17}));
  EXPECT_EQ(rt().screen.at(14, 48), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(rt().screen.at(22, 40), (platform::Cell{0xDF, 0x17}));
  EXPECT_EQ(rt().screen.at(21, 47), (platform::Cell{' ', 0x70}));
  EXPECT_EQ(rt().screen.at(15, 36), (platform::Cell{'+', 0x70}));  // the list takes the panel colours
}

TEST_F(WindowTest, FullScreenWindow) {
  scribble();
  const platform::Screen before = rt().screen;
  {
    Window w(full_screen_layout(0x07));
    EXPECT_EQ(rt().screen.at(1, 1), (platform::Cell{' ', 0x07}));
    EXPECT_EQ(rt().screen.at(25, 80), (platform::Cell{' ', 0x07}));
  }
  EXPECT_EQ(rt().screen.cells(), before.cells());
}

TEST_F(WindowTest, DisplayFieldsShowEraseAndReadBack) {
  // A list row: model and watts cells without colours of their own, on a painted row.
  Layout l = window_layout(10, 3, 15, 76, kWindowAttr);
  l.paint({13, 4, 11, 74}, kHighlightAttr);
  // Field numbers start at 1 in the order of adding, so model is 1, watts 2 and count 3.
  const int model = l.add(DisplayField{.row = 13, .col = 6, .width = 15});
  const int watts = l.add(DisplayField{.row = 13, .col = 22, .width = 5});
  const int count = l.add(DisplayField{.row = 10, .col = 50, .width = 3, .attr = kTextAttr});
  Window w(std::move(l));
  EXPECT_EQ(w.field_count(), 3);
  EXPECT_EQ(w.field_row(watts), 13);
  EXPECT_EQ(w.field_col(watts), 22);

  w.set_field(model, "KX-100");
  // Numbers are set to the right of their width and texts to the left.
  w.set_field(watts, 150);
  w.set_field(count, 7);
  EXPECT_EQ(text_at(13, 6, 15), "KX-100         ");
  // A field without an attribute keeps the colour painted under it, 0x70, while count brings its
  // own 0x1F.
  EXPECT_EQ(attr_at(13, 6), 0x70);
  EXPECT_EQ(text_at(13, 22, 5), "  150");
  EXPECT_EQ(text_at(10, 50, 3), "  7");
  EXPECT_EQ(attr_at(10, 52), 0x1F);
  EXPECT_EQ(w.field_text(watts), "  150");

  // Erases from the first field to the last, both included. The 21 columns checked are 6 to 26:
  // the model, one blank between, and the watts.
  w.erase_fields(model, watts);
  EXPECT_EQ(text_at(13, 6, 21), std::string(21, ' '));
  EXPECT_EQ(attr_at(13, 6), 0x70);
  // Erasing blanks the screen but keeps the field's value, so displaying it brings the text back.
  w.display_field(model);
  EXPECT_EQ(text_at(13, 6, 6), "KX-100");
  w.set_field(model, "A LONGER NUMBER THAN FITS");
  EXPECT_EQ(text_at(13, 6, 16), "A LONGER NUMBER ");  // cut to the width, the next cell untouched
  // Valid numbers run from 1 to 3, so both neighbours of that range throw.
  EXPECT_THROW(w.field(4), std::out_of_range);
  EXPECT_THROW(w.field(0), std::out_of_range);
}

TEST_F(WindowTest, EntryAndMenuFieldsShowTheirVariables) {
  std::string model = "kx15";
  int count = 4;
  std::string type = "DC";
  Layout l = question_window();
  // The field shows "KX15" for the variable "kx15": the upper option applies to the display as
  // well as to typing.
  const int entry = l.add(TextField{.row = 17, .col = 41, .width = 15, .variable = &model, .upper = true});
  const int number = l.add(NumberField{.row = 15, .col = 50, .width = 2, .variable = count});
  const int menu = l.add(MenuField{.row = 15, .col = 57, .width = 2, .variable = &type,
                                   .items = {{19, 37, "AC"}, {19, 43, "DC"}}});
  Window w(std::move(l));
  EXPECT_EQ(text_at(17, 41, 15), "KX15           ");
  EXPECT_EQ(text_at(15, 50, 2), " 4");
  EXPECT_EQ(text_at(15, 57, 2), "  ");  // the menu's display area is blank until a choice
  EXPECT_EQ(text_at(19, 37, 2), "AC");
  EXPECT_EQ(attr_at(19, 43), 0x1F);
  w.display_field(menu);
  EXPECT_EQ(text_at(15, 57, 2), "DC");
  w.erase_field(entry);
  EXPECT_EQ(text_at(17, 41, 15), std::string(15, ' '));
  // Changed after the window opened; the field refers to the variable, so displaying it again
  // shows the new value.
  count = 12;
  w.display_field(number);
  EXPECT_EQ(text_at(15, 50, 2), "12");
}

TEST_F(WindowTest, AcceptRecordsTheFieldItEndedIn) {
  std::string a = "  ";
  uint8_t entry = 1;
  Layout l = question_window();
  // Takes number 1 but accepts no input, so accept starts in the list, field 2, and the menu is
  // field 3.
  l.add(DisplayField{.row = 12, .col = 10, .width = 3, .attr = kTextAttr, .value = "abc"});
  l.text(15, 40, "one");
  l.add(PointListField{.row = 15, .col = 39, .rows = 1, .bar_width = 5, .index = entry});
  l.add(MenuField{.row = 13, .col = 50, .width = 2, .variable = &a, .items = {{17, 37, "AC"}}});
  Window w(std::move(l));
  EXPECT_EQ(w.current_field(), 0);
  // Enter in the list goes on to the menu; Up there (no field above) goes back to the list.
  keys({platform::key::kEnter, platform::key::kUp, platform::key::kEnter, platform::key::kEnter});
  accept(w);
  // The last of the four keys chooses the menu's one item, which writes "AC" to a and ends accept
  // there.
  EXPECT_EQ(w.current_field(), 3);
  EXPECT_EQ(a, "AC");
  EXPECT_EQ(beeps(), 0u);

  // Accept from a given field.
  keys({platform::key::kEnter});
  // Starting in the menu, a single Enter is enough; from the list it would merely have moved on.
  accept(w, 3);
  EXPECT_EQ(w.current_field(), 3);
  EXPECT_EQ(rt().choice, 1);
}

TEST_F(WindowTest, AcceptWithoutActiveFieldsReadsNoKey) {
  Layout l = question_window();
  l.add(DisplayField{.row = 12, .col = 10, .width = 3});
  Window w(std::move(l));
  // Set beforehand so that the 0 below proves that accept resets it even when no key is read.
  rt().choice = 5;
  accept(w);
  EXPECT_EQ(w.current_field(), 0);
  EXPECT_EQ(rt().choice, 0);
  // The script is empty, so a key read would also have thrown.
  EXPECT_EQ(backend.keys_read(), 0);
}

}  // namespace
}  // namespace kx::runtime
