/*
 * Drives menu fields with a scripted keyboard and checks what an accept leaves behind: the bound
 * variable, the choice and keycode in rt(), the beeps and the colours on the screen. The usual
 * course is to bind a string to a layout, queue keys and snapshots in the backend, open a window
 * and call accept, which plays the script in order. The script has to be queued before accept
 * runs. The layout keeps a pointer to the string, so the string must outlive the window.
 */
#include "runtime/menu.h"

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

// The input-type question: "AC" at 17,37 and "DC" at 17,43, shown at 15,57.
Layout type_screen(std::string& var) {
  Layout l = question_window();
  l.text(15, 24, "What is the Input Voltage type?", kTextAttr);
  l.text(25, 19, "Make selection using arrows then press Enter");
  l.add(MenuField{.row = 15, .col = 57, .width = 2, .variable = &var, .items = {{17, 37, "AC"}, {17, 43, "DC"}}});
  return l;
}

// The technology question: "Switcher" at 17,32 and "Linear" at 17,44, shown at 15,49.
Layout tech_screen(std::string& var) {
  Layout l = question_window();
  l.text(15, 24, "What technology desired?", kTextAttr);
  l.add(MenuField{.row = 15, .col = 49, .width = 8, .variable = &var,
                  .items = {{17, 32, "Switcher"}, {17, 44, "Linear"}}});
  return l;
}

class MenuTest : public ScreenTest {};

// One line of the key table. The choice is the item's number counted from 1; 0 means that the
// accept ended without choosing, and then the variable keeps its start value.
struct MenuCase {
  const char* name;
  std::string start;  // the variable before the accept
  std::vector<int> keys;
  int alerted;  // a key made alerted for the case, 0 none
  std::string variable;
  int choice;
  int keycode;
  size_t beeps;
};

TEST_F(MenuTest, TypeQuestionKeys) {
  // The Up case traced: DC is highlighted, Left moves to AC, and Up finds neither a row above nor
  // an earlier field, so it beeps and the menu starts again on DC, the variable's item. Enter then
  // gives choice 2, where a highlight left on AC would have given 1.
  const std::vector<MenuCase> cases = {
      {"enter on the first call chooses AC", "  ", {key::kEnter}, 0, "AC", 1, key::kEnter, 0},
      {"a lower-case d chooses DC at once", "  ", {'d'}, 0, "DC", 2, 'd', 0},
      {"an upper-case A finds AC from DC", "DC", {'A'}, 0, "AC", 1, 'A', 0},
      {"alerted Esc keeps the earlier choice", "DC", {key::kEsc}, key::kEsc, "DC", 0, key::kEsc, 0},
      {"unalerted Esc beeps and enters again", "DC", {key::kEsc, key::kEnter}, 0, "DC", 2, key::kEnter, 1},
      {"Up beeps and enters again on the variable's item", "DC", {key::kLeft, key::kUp, key::kEnter}, 0,
       "DC", 2, key::kEnter, 1},
      {"Down on the only row chooses", "  ", {key::kRight, key::kDown}, 0, "DC", 2, key::kDown, 0},
      {"Right from the last item goes to the first", "DC", {key::kRight, key::kEnter}, 0, "AC", 1,
       key::kEnter, 0},
      {"Tab wraps after the last item", "DC", {key::kTab, key::kEnter}, 0, "AC", 1, key::kEnter, 0},
      {"Shift+Tab wraps before the first item", "AC", {key::kShiftTab, key::kEnter}, 0, "DC", 2,
       key::kEnter, 0},
      {"End and Home", "AC", {key::kEnd, key::kEnter}, 0, "DC", 2, key::kEnter, 0},
      {"Home from DC", "DC", {key::kHome, key::kEnter}, 0, "AC", 1, key::kEnter, 0},
      {"a letter no item begins with beeps", "AC", {'x', key::kEnter}, 0, "AC", 1, key::kEnter, 1},
      {"F1 without a help topic is a key no item begins with", "AC", {key::kF1, key::kEnter}, 0, "AC", 1,
       key::kEnter, 1},
      {"an alerted letter ends without a choice", "AC", {'d'}, 'd', "AC", 0, 'd', 0},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts outlive an accept: without this, the Esc alerted by one case would still be alerted
    // in the next, which expects it to beep.
    clear_alerts();
    if (c.alerted) alert_keys(c.alerted, c.alerted);
    std::string var = c.start;
    const size_t beeps_before = beeps();
    for (int k : c.keys) backend.type(k);
    {
      Window w(type_screen(var));
      accept(w);
      EXPECT_EQ(w.current_field(), 1);
    }
    EXPECT_EQ(var, c.variable);
    EXPECT_EQ(rt().choice, c.choice);
    EXPECT_EQ(rt().keycode, c.keycode);
    EXPECT_EQ(beeps() - beeps_before, c.beeps);
    // Proves that accept read the whole script: a case that ended too soon would leave keys for
    // the next one.
    EXPECT_TRUE(backend.script_done());
  }
}

TEST_F(MenuTest, FirstCallHighlightsACAndAChoiceIsShownInTheDisplayArea) {
  std::string var = "  ";
  // The snapshot is queued like a key and taken when accept reaches it, so it shows the menu after
  // the first highlight and before d is read.
  backend.snap("start");
  keys({'d'});
  Window w(type_screen(var));
  EXPECT_EQ(text_at(15, 57, 2), "  ");
  EXPECT_EQ(attr_at(15, 57), 0x1F);
  accept(w);
  EXPECT_EQ(snap_attr(0, 17, 37), 0x70);
  EXPECT_EQ(snap_attr(0, 17, 38), 0x70);
  EXPECT_EQ(snap_attr(0, 17, 39), 0x17);  // the highlight covers the text only
  EXPECT_EQ(snap_attr(0, 17, 43), 0x1F);
  EXPECT_EQ(text_at(15, 57, 2), "DC");
  EXPECT_EQ(attr_at(17, 43), 0x1F);  // no highlight left behind
}

TEST_F(MenuTest, TechnologyLeftRightMoveTheHighlightAndDownChooses) {
  std::string var = "Switcher";
  backend.snap("start");
  keys({key::kLeft});
  backend.snap("after Left");
  keys({key::kRight});
  backend.snap("after Right");
  keys({key::kDown});
  Window w(tech_screen(var));
  accept(w);
  const auto& s = backend.snapshots();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(snap_attr(0, 17, 32), 0x70);
  EXPECT_EQ(snap_attr(1, 17, 32), 0x1F);
  EXPECT_EQ(snap_attr(1, 17, 44), 0x70);
  // Linear has six letters and starts at column 44, so its highlight ends at 49 and column 50
  // stays 0x17.
  EXPECT_EQ(snap_attr(1, 17, 49), 0x70);
  EXPECT_EQ(snap_attr(1, 17, 50), 0x17);
  EXPECT_EQ(snap_attr(2, 17, 32), 0x70);
  EXPECT_EQ(snap_attr(2, 17, 44), 0x1F);
  EXPECT_EQ(var, "Switcher");
  EXPECT_EQ(rt().choice, 1);
  EXPECT_EQ(text_at(15, 49, 8), "Switcher");
}

TEST_F(MenuTest, ChoosingPadsTheVariableAndClearsTheDisplayArea) {
  std::string var = "Switcher";
  keys({key::kRight, key::kEnter});
  Window w(tech_screen(var));
  rt().screen.write(15, 49, "Switcher", 0x1F);  // an earlier choice on the screen
  accept(w);
  // Linear fills six of the eight columns; the two blanks added replace the last two letters of
  // Switcher, in the variable and on the screen alike.
  EXPECT_EQ(var, "Linear  ");
  EXPECT_EQ(text_at(15, 49, 8), "Linear  ");
}

TEST_F(MenuTest, UpReentersWithTheHighlightOnTheVariablesItem) {
  std::string var = "DC";
  keys({key::kLeft, key::kUp});
  // Queued after Up, so it shows the second start of the menu: Left had moved the highlight to AC,
  // yet it is back on DC because the variable was not changed.
  backend.snap("entered again");
  keys({key::kEnter});
  Window w(type_screen(var));
  accept(w);
  EXPECT_EQ(snap_attr(0, 17, 43), 0x70);
  EXPECT_EQ(snap_attr(0, 17, 37), 0x1F);
  EXPECT_EQ(beeps(), 1u);
}

TEST_F(MenuTest, BlankItemsAreNeverHighlighted) {
  std::string var = "  ";
  Layout l = question_window();
  l.add(MenuField{.row = 15, .col = 50, .width = 3, .variable = &var,
                  .items = {{17, 30, "   "}, {17, 36, "Yes"}, {17, 42, "   "}, {17, 48, "No "}}});
  // Starts past the blank item 1; Right jumps the blank item 3; Right wraps past item 1.
  backend.snap("start");
  keys({key::kRight});
  backend.snap("right");
  keys({key::kRight});
  backend.snap("right again");
  keys({key::kTab, key::kTab, key::kEnter});
  Window w(std::move(l));
  accept(w);
  EXPECT_EQ(snap_attr(0, 17, 36), 0x70);
  EXPECT_EQ(snap_attr(1, 17, 48), 0x70);
  EXPECT_EQ(snap_attr(1, 17, 42), 0x1F);
  EXPECT_EQ(snap_attr(2, 17, 36), 0x70);
  EXPECT_EQ(rt().choice, 2);  // Tab twice: No, then Yes again
  EXPECT_EQ(var, "Yes");
}

TEST_F(MenuTest, AllBlankMenuIsSkipped) {
  std::string var = "x";
  Layout l = question_window();
  // The variable differs from the blank item, so a store by the skipped menu would show.
  l.add(MenuField{.row = 15, .col = 50, .width = 1, .variable = &var, .items = {{17, 30, " "}}});
  Window w(std::move(l));
  accept(w);  // no key is read (the script is empty)
  EXPECT_EQ(rt().choice, 0);
  EXPECT_EQ(var, "x");
}

TEST_F(MenuTest, WithoutImmediateALetterOnlyHighlights) {
  std::string var = "  ";
  Layout l = type_screen(var);
  // The fields vector counts from 0 and holds no texts, so the menu is at 0 here although the
  // window calls it field 1. The change has to come before the layout is moved into the window.
  std::get<MenuField>(l.fields[0]).immediate = false;
  keys({'d'});
  backend.snap("after d");
  keys({key::kEnter});
  Window w(std::move(l));
  accept(w);
  EXPECT_EQ(snap_attr(0, 17, 43), 0x70);
  EXPECT_EQ(rt().keycode, key::kEnter);
  EXPECT_EQ(var, "DC");
}

TEST_F(MenuTest, WithoutWrapTabAndDownLeaveForwardsUnchosen) {
  // Both keys start on DC, the last item of the only row. With wrap on, Tab goes round to AC and
  // Down chooses; here each ends the accept with choice 0.
  for (int k : {key::kTab, key::kDown}) {
    std::string var = "DC";
    Layout l = type_screen(var);
    std::get<MenuField>(l.fields[0]).wrap = false;
    keys({k});
    Window w(std::move(l));
    accept(w);
    EXPECT_EQ(rt().choice, 0);
    EXPECT_EQ(var, "DC");
  }
}

TEST_F(MenuTest, ItemsOnSeveralRowsHaveNeighboursAboveAndBelow) {
  // A blank matches no item, so the highlight starts on A.
  std::string var = " ";
  Layout l = question_window();
  l.add(MenuField{.row = 12, .col = 10, .width = 1, .variable = &var,
                  .items = {{14, 10, "A"}, {14, 20, "B"}, {16, 11, "C"}, {16, 19, "D"}}});
  // From B: Down is D (the nearer column), Up is B, Left on row 16 is C, Down on the last
  // row chooses.
  keys({key::kRight, key::kDown, key::kUp, key::kDown, key::kLeft, key::kDown});
  Window w(std::move(l));
  accept(w);
  EXPECT_EQ(var, "C");
  EXPECT_EQ(rt().choice, 3);
  EXPECT_EQ(beeps(), 0u);
}

TEST_F(MenuTest, SecondFieldLeftBackwardsReturnsToTheFirst) {
  std::string a = "AC", b = "Switcher";
  Layout l = question_window();
  l.add(MenuField{.row = 12, .col = 60, .width = 2, .variable = &a, .items = {{14, 10, "AC"}, {14, 20, "DC"}}});
  l.add(DisplayField{.row = 13, .col = 10, .width = 4, .attr = 0x1F, .value = "note"});
  l.add(MenuField{.row = 12, .col = 70, .width = 8, .variable = &b,
                  .items = {{16, 10, "Switcher"}, {16, 30, "Linear"}}});
  // DC chosen, then Up in the second menu goes back to the first, which is re-chosen, then
  // Linear ends the accept.
  keys({key::kRight, key::kEnter, key::kUp, key::kEnter, key::kRight, key::kEnter});
  Window w(std::move(l));
  accept(w);
  EXPECT_EQ(a, "DC");
  EXPECT_EQ(b, "Linear  ");
  // The display field is passed over but still counts, which makes the second menu number 3.
  EXPECT_EQ(w.current_field(), 3);
  EXPECT_EQ(rt().choice, 2);
  EXPECT_EQ(beeps(), 0u);
}

}  // namespace
}  // namespace kx::runtime
