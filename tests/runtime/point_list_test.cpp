/*
 * Tests the list field in which a bar moves over a grid of entries printed on the screen. Layout
 * builders print the values and bind a caller's uint8_t as the index; a script of keys then goes
 * through accept, which writes the index back and sets the choice. Entries are numbered from 1
 * down the first column and on into the next. The field has no list of its own: what stands in an
 * entry's cells decides whether it is blank and what value it has. The index must outlive the
 * window that writes to it.
 */
#include "runtime/point_list.h"

#include <gtest/gtest.h>

#include "look_fixture.h"

#include <vector>

#include "platform/keys.h"
#include "runtime/accept.h"
#include "runtime/keyboard.h"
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

namespace key = platform::key;
using testing::ScreenTest;

const char* const kVolts[] = {" 5", "12", "15", "18", "24", "28", "48"};

// A voltage panel: rows 15-21 painted black on light grey between half-block lines.
Layout panel(int col, int width) {
  Layout l = question_window();
  l.line(14, col, width, kLowerHalfBlock, kWindowAttr);
  l.paint({15, col, 7, width}, kHighlightAttr);
  l.line(22, col, width, kUpperHalfBlock, kWindowAttr);
  l.text(25, 19, "Make selection using arrows then press Enter");
  return l;
}

// The AC output voltages: 7 x 2, step 7, bar at 15,35, 5 wide, values at 37-38 + 7c.
Layout ac_volts(uint8_t& entry) {
  Layout l = panel(34, 14);
  // The sign stands at 36 and the value at 37-38; four blanks later the second sign is at 43 and
  // its value at 44-45, which is 35 + 7 + 2. The offset of 2 passes over the sign, so -24 has the
  // value 24.
  for (int r = 0; r < 7; ++r) l.text(15 + r, 36, std::string("+") + kVolts[r] + "    -" + kVolts[r]);
  // Entries 1 to 7 are the plus column and 8 to 14 the minus column, so the index is 7c + r + 1
  // with c and r counted from 0.
  l.add(PointListField{.row = 15, .col = 35, .rows = 7, .cols = 2, .col_step = 7, .bar_width = 5,
                       .index = entry, .value_offset = 2, .value_width = 2});
  return l;
}

// The DC output voltages: 7 x 3 with the dual column, bar at 15,32.
Layout dc_volts(uint8_t& entry) {
  Layout l = panel(31, 21);
  // The third column puts its sign at 47 and its value at 48-49, which is 32 + 14 + 2; its entries
  // are 15 to 21.
  for (int r = 0; r < 7; ++r)
    l.text(15 + r, 33, std::string("+") + kVolts[r] + "    -" + kVolts[r] + "    \xF1" + kVolts[r]);
  l.add(PointListField{.row = 15, .col = 32, .rows = 7, .cols = 3, .col_step = 7, .bar_width = 5,
                       .index = entry, .value_offset = 2, .value_width = 2});
  return l;
}

// The DC input voltages: 7 x 1, bar at 15,39, 4 wide, values at 40-41.
Layout in_volts(uint8_t& entry) {
  Layout l = panel(38, 6);
  for (int r = 0; r < 7; ++r) l.text(15 + r, 40, kVolts[r]);
  // There is no sign here, so the value is one column into the bar instead of two.
  l.add(PointListField{.row = 15, .col = 39, .rows = 7, .cols = 1, .bar_width = 4, .index = entry,
                       .value_offset = 1, .value_width = 2});
  return l;
}

class PointListTest : public ScreenTest {};

// n presses of k, then the key `then`.
std::vector<int> times(int n, int k, int then) {
  // Parentheses matter: they make n copies of k, where braces would ask for a list of the two
  // numbers.
  std::vector<int> ks(static_cast<size_t>(n), k);
  ks.push_back(then);
  return ks;
}

// One line of the move table. The index, rt().choice and the choice in accept's result must all
// equal chosen; value is the number printed at that entry, without its sign.
struct MoveCase {
  const char* name;
  Layout (*screen)(uint8_t&);
  uint8_t start;
  std::vector<int> keys;  // the last one chooses
  int chosen;
  long value;
};

TEST_F(PointListTest, MovesAndWrapRules) {
  // Up and Down wrap inside a column: 1 goes up to 7, and 14 goes down to 8. Tab follows the
  // numbering instead, from 7 to 8 and from 14 to 1. Left and Right keep the row and wrap across
  // the columns, so from 2 Right gives 9 and then 2 again. With a single column that would lead
  // nowhere, and they step back and forward like Shift+Tab and Tab.
  const std::vector<MoveCase> cases = {
      {"ac: Down seven times returns to + 5", ac_volts, 1, times(7, key::kDown, key::kEnter), 1, 5},
      {"ac: Right from +12 goes to -12", ac_volts, 2, {key::kRight, key::kEnter}, 9, 12},
      {"ac: Right twice from +12 comes back", ac_volts, 2, {key::kRight, key::kRight, key::kEnter}, 2, 12},
      {"ac: Left from +12 wraps to -12", ac_volts, 2, {key::kLeft, key::kEnter}, 9, 12},
      {"ac: Up on + 5 goes to +48", ac_volts, 1, {key::kUp, key::kEnter}, 7, 48},
      {"ac: Down on -48 goes to - 5", ac_volts, 14, {key::kDown, key::kEnter}, 8, 5},
      {"ac: Tab on +48 goes on to - 5", ac_volts, 7, {key::kTab, key::kEnter}, 8, 5},
      {"ac: Tab on the last entry wraps", ac_volts, 14, {key::kTab, key::kEnter}, 1, 5},
      {"ac: Shift+Tab on the first entry wraps", ac_volts, 1, {key::kShiftTab, key::kEnter}, 14, 48},
      {"ac: End then Home", ac_volts, 3, {key::kEnd, key::kHome, key::kEnter}, 1, 5},
      {"ac: End", ac_volts, 3, {key::kEnd, key::kEnter}, 14, 48},
      {"ac: a letter chooses like Enter", ac_volts, 4, {'x'}, 4, 18},
      {"ac: -24 reads as 24", ac_volts, 12, {key::kEnter}, 12, 24},
      {"ac: an index of 0 starts on 1", ac_volts, 0, {key::kEnter}, 1, 5},
      {"ac: an index past the end starts on 1", ac_volts, 200, {key::kEnter}, 1, 5},
      {"dc: Left from + 5 wraps to the dual column", dc_volts, 1, {key::kLeft, key::kEnter}, 15, 5},
      {"dc: Right from the dual 12 wraps to +12", dc_volts, 16, {key::kRight, key::kEnter}, 2, 12},
      {"dc: the dual 48", dc_volts, 21, {key::kEnter}, 21, 48},
      {"in: Up on 5 goes to 48", in_volts, 1, {key::kUp, key::kEnter}, 7, 48},
      {"in: Left on 12 goes to 5", in_volts, 2, {key::kLeft, key::kEnter}, 1, 5},
      {"in: Right on 48 goes to 5", in_volts, 7, {key::kRight, key::kEnter}, 1, 5},
      {"in: Left on 5 wraps to 48", in_volts, 1, {key::kLeft, key::kEnter}, 7, 48},
      {"in: choosing 24", in_volts, 1, times(4, key::kDown, key::kEnter), 5, 24},
  };
  const std::vector<int> choosing = {key::kBackspace, key::kPgUp, key::kPgDn, key::kIns, key::kDel,
                                     key::kCtrlPgUp, key::kCtrlPgDn, ' ', 255};
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t entry = c.start;
    const size_t beeps_before = beeps();
    const std::vector<int>& ks = c.keys;
    for (int k : ks) backend.type(k);
    Window w(c.screen(entry));
    const Accepted got = accept(w);
    EXPECT_EQ(entry, c.chosen);
    EXPECT_EQ(rt().choice, c.chosen);
    EXPECT_EQ(rt().keycode, ks.back());
    EXPECT_EQ(got.choice, c.chosen);
    EXPECT_EQ(got.keycode, ks.back());
    EXPECT_EQ(got.field, 1);
    // Read while the window is still open, since the field holds only positions and the number
    // comes from the screen.
    EXPECT_EQ(entry_value(w.field_as<PointListField>(1), entry), c.value);
    EXPECT_EQ(beeps(), beeps_before);
    EXPECT_TRUE(backend.script_done());
  }
  for (int k : choosing) {
    SCOPED_TRACE(platform::key_name(k));
    uint8_t entry = 3;
    // Down first moves from 3 to 4, so a 4 shows that the key chose the highlighted entry and not
    // the start one.
    keys({key::kDown, k});
    Window w(ac_volts(entry));
    accept(w);
    EXPECT_EQ(entry, 4);
    EXPECT_EQ(rt().choice, 4);
  }
}

TEST_F(PointListTest, BarIsTheReversedPanelColourAndTheCellsGetTheirColoursBack) {
  uint8_t entry = 1;
  backend.snap("start");
  keys({key::kRight});
  backend.snap("moved");
  keys({key::kEnter});
  Window w(ac_volts(entry));
  accept(w);
  // The bar is five columns wide from 35 and swaps the halves of the panel's 0x70 to give 0x07.
  // The next column of entries is 7 further on, at 42 to 46.
  for (int col = 35; col <= 39; ++col) {
    EXPECT_EQ(snap_attr(0, 15, col), 0x07) << col;
    EXPECT_EQ(snap_attr(1, 15, col), 0x70) << col;
  }
  EXPECT_EQ(snap_attr(0, 15, 34), 0x70);
  EXPECT_EQ(snap_attr(0, 15, 40), 0x70);
  for (int col = 42; col <= 46; ++col) EXPECT_EQ(snap_attr(1, 15, col), 0x07) << col;
  // The bar is gone when the accept has ended.
  for (int col = 42; col <= 46; ++col) EXPECT_EQ(attr_at(15, col), 0x70) << col;
}

TEST_F(PointListTest, KeysThatDoNothingBeepAndEscOutcomes) {
  uint8_t entry = 2;
  keys({key::kF1, key::kCtrlHome, key::kCtrlA, key::kEnter});
  {
    Window w(ac_volts(entry));
    accept(w);
  }
  EXPECT_EQ(beeps(), 3u);
  EXPECT_EQ(entry, 2);

  // Unalerted Esc: a beep and the list again from the index it started with.
  entry = 2;
  keys({key::kDown, key::kEsc, key::kEnter});
  {
    Window w(ac_volts(entry));
    accept(w);
  }
  EXPECT_EQ(beeps(), 4u);
  // Down had moved the bar to 3, but the index was not written, so the restart and the Enter are
  // on 2.
  EXPECT_EQ(entry, 2);
  EXPECT_EQ(rt().choice, 2);

  // Alerted Esc: the index is the highlighted entry, no choice.
  alert_keys(key::kEsc, key::kEsc);
  entry = 2;
  keys({key::kDown, key::kEsc});
  {
    Window w(ac_volts(entry));
    accept(w);
  }
  // Here the accept ends, so the bar's entry 3 is stored although the choice is 0.
  EXPECT_EQ(entry, 3);
  EXPECT_EQ(rt().choice, 0);
  EXPECT_EQ(rt().keycode, key::kEsc);
}

// An input list with entries 3 and 6 blanked out of its panel.
Layout in_volts_with_gaps(uint8_t& entry) {
  Layout l = in_volts(entry);
  // Entry 3 is at row 17 and entry 6 at row 20. These blanks must be added after the values they
  // cover, or the values would be drawn over them.
  l.text(17, 40, "  ");
  l.text(20, 40, "  ");
  return l;
}

TEST_F(PointListTest, BlankEntriesAreSkipped) {
  struct Case {
    uint8_t start;
    std::vector<int> keys;
    int chosen;
  };
  // A step onto a blank entry is repeated in the same direction: 5 goes by Tab to 6, which is
  // blank, and on to 7.
  const std::vector<Case> cases = {
      {2, {key::kDown, key::kEnter}, 4},
      {4, {key::kUp, key::kEnter}, 2},
      {5, {key::kTab, key::kEnter}, 7},
      {4, {key::kLeft, key::kEnter}, 2},  // Left acts as Shift+Tab, repeated over the blank
      {3, {key::kEnter}, 1},              // starting on a blank entry: the first filled one
  };
  for (const Case& c : cases) {
    uint8_t entry = c.start;
    for (int k : c.keys) backend.type(k);
    Window w(in_volts_with_gaps(entry));
    accept(w);
    EXPECT_EQ(entry, c.chosen) << int(c.start);
  }
  EXPECT_EQ(beeps(), 0u);
}

TEST_F(PointListTest, AllBlankListIsSkippedWithoutReadingAKey) {
  uint8_t entry = 4;
  Layout l = question_window();
  l.add(PointListField{.row = 13, .col = 5, .rows = 11, .bar_width = 72, .index = entry, .wrap = false});
  Window w(std::move(l));
  // A left-over choice, so that the 0 below must come from this accept.
  rt().choice = 3;
  const Accepted got = accept(w);
  EXPECT_EQ(rt().choice, 0);
  EXPECT_EQ(got.choice, 0);
  EXPECT_EQ(entry, 4);
  EXPECT_EQ(backend.keys_read(), 0);
}

// A result list: one column of 11 rows, bar 72 wide at 13,5, without wrap, with `filled`
// rows of text.
Layout result_list(uint8_t& row, int filled) {
  Layout l = window_layout(10, 3, 15, 76, kWindowAttr);
  l.paint({13, 4, 11, 74}, kHighlightAttr);
  for (int r = 1; r <= filled; ++r) l.text(12 + r, 6, "MODEL-" + std::to_string(r));
  l.add(PointListField{.row = 13, .col = 5, .rows = 11, .bar_width = 72, .index = row, .wrap = false});
  return l;
}

TEST_F(PointListTest, WithoutWrapTheListEndsAtTheTopAndBottom) {
  struct Case {
    const char* name;
    int filled;
    uint8_t start;
    std::vector<int> keys;
    int keycode;
    int row;
    int choice;
    size_t beeps;
  };
  // Up and Down leave the list at its ends: the accept returns that key with choice 0. Going down
  // from row 5 of 5 filled ones, the search runs over the blank rows 6 to 11 and leaves the index
  // on 11, a row without text. A list started with such an index begins on row 1, as the PgDn case
  // shows by choosing 1.
  const std::vector<Case> cases = {
      {"Up on the first row", 11, 1, {key::kUp}, key::kUp, 1, 0, 0},
      {"Up from row 3 runs out at the top", 11, 3, {key::kUp, key::kUp, key::kUp}, key::kUp, 1, 0, 0},
      {"Down on the last row", 11, 11, {key::kDown}, key::kDown, 11, 0, 0},
      {"Down finding only blank rows below", 5, 5, {key::kDown}, key::kDown, 11, 0, 0},
      {"Down within the list moves", 5, 2, {key::kDown, key::kEnter}, key::kEnter, 3, 3, 0},
      {"a blank start row goes to the first row", 5, 11, {key::kPgDn}, key::kPgDn, 1, 1, 0},
      {"Right moves down as Tab does", 5, 2, {key::kRight, key::kEnter}, key::kEnter, 3, 3, 0},
      {"Left moves up as Shift+Tab does", 5, 2, {key::kLeft, key::kEnter}, key::kEnter, 1, 1, 0},
      // Only Up and Down lose their wrap: Tab, Shift+Tab, Left and Right still wrap, over
      // the blank rows below the filled ones.
      {"Tab on the last filled row wraps to row 1", 5, 5, {key::kTab, key::kEnter}, key::kEnter, 1, 1, 0},
      {"Tab on row 11 wraps to row 1", 11, 11, {key::kTab, key::kEnter}, key::kEnter, 1, 1, 0},
      {"Shift+Tab on row 1 wraps to the last filled row", 5, 1, {key::kShiftTab, key::kEnter}, key::kEnter, 5, 5, 0},
      {"Shift+Tab on row 1 of a full page wraps to row 11", 11, 1, {key::kShiftTab, key::kEnter}, key::kEnter, 11, 11, 0},
      {"Left on row 1 acts as Shift+Tab and wraps", 5, 1, {key::kLeft, key::kEnter}, key::kEnter, 5, 5, 0},
      {"Right on the last filled row acts as Tab and wraps", 5, 5, {key::kRight, key::kEnter}, key::kEnter, 1, 1, 0},
      {"Right on row 11 wraps to row 1", 11, 11, {key::kRight, key::kEnter}, key::kEnter, 1, 1, 0},
      {"End goes to the last filled row", 5, 1, {key::kEnd, key::kEnter}, key::kEnter, 5, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t row = c.start;
    const size_t beeps_before = beeps();
    for (int k : c.keys) backend.type(k);
    Window w(result_list(row, c.filled));
    const Accepted got = accept(w);
    EXPECT_EQ(rt().keycode, c.keycode);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(rt().choice, c.choice);
    EXPECT_EQ(got.keycode, c.keycode);
    EXPECT_EQ(got.choice, c.choice);
    EXPECT_EQ(got.field, 1);
    EXPECT_EQ(beeps() - beeps_before, c.beeps);
    EXPECT_EQ(w.current_field(), 1);
    // Row n of the list is at screen row 12 + n. All 72 columns of the bar must be back to 0x70;
    // the ASSERT ends the test at the first wrong one instead of reporting each.
    for (int col = 5; col <= 76; ++col) ASSERT_EQ(attr_at(12 + row, col), 0x70) << "bar left at " << col;
  }
}

TEST_F(PointListTest, AlertedKeyOnAResultListLeavesTheIndexOnTheBar) {
  alert_keys(key::kF2, key::kF2);
  uint8_t row = 1;
  // Two Downs put the bar on 3, and the alerted F2 stores that row without choosing it.
  keys({key::kDown, key::kDown, key::kF2});
  Window w(result_list(row, 11));
  accept(w);
  EXPECT_EQ(rt().keycode, key::kF2);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(rt().choice, 0);
}

}  // namespace
}  // namespace kx::runtime
