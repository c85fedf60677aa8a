/*
 * Checks how keys change an entry field: first on a bare TextEdit fed through key(), then on text
 * and number fields inside a window, and last the number formatting alone. The window tests queue
 * their keys in the headless backend before accept() runs, so a script has to finish with a key
 * that ends the entry. Results are then read from the variable bound to the field, rt().keycode,
 * the beep count and the screen. Text fields share rt().insert_mode, which outlives a single
 * field.
 */
#include "runtime/entry_field.h"

#include <gtest/gtest.h>

#include "look_fixture.h"

#include <vector>

#include "platform/keys.h"
#include "runtime/accept.h"
#include "runtime/keyboard.h"
#include "runtime/text.h"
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

class EntryFieldTest : public ScreenTest {};

// ---- the text field's editing keys ----

struct EditCase {
  const char* name;
  std::string start;  // padded to the field's 15 characters
  // Runs from 0 to 15: 0 to 14 are the field's characters and 15 is the place just after the last
  // one, where typing stores nothing.
  int cursor;
  bool insert;
  bool upper;
  std::vector<int> keys;
  std::string text;  // expected, padded to 15
  int cursor_after;
  size_t beeps;
  Edit result = Edit::kStay;  // of the last key
};

// Has no blank, so an insertion would have to push a character out; typing in insert mode and Grey
// * must beep and leave it unchanged.
const std::string kFull = "ABCDEFGHIJKLMNO";

// Word moves are easiest to follow on "AB  CD  EF", whose words start at 0, 4 and 8. Ctrl+Right
// goes to the next word's start, 5 to 8, and from the last word to 14, not 15. Ctrl+Left goes to
// the blank just after the previous word, 9 to 6 and 6 to 2, then to 0. Tab stops are multiples of
// 8 cut off at 15, so 8 goes to 15.
TEST_F(EntryFieldTest, TextFieldEditingKeys) {
  // Up and Esc differ after a change: Up restores ABC, keeps the cursor at 1 and leaves backwards,
  // whereas Esc restores the text, moves to 0 and stays in the field.
  const std::vector<EditCase> cases = {
      {"a letter is made upper case", "", 0, false, true, {'a', 'b'}, "AB", 2, 0},
      {"without the upper option it stays", "", 0, false, false, {'a'}, "a", 1, 0},
      {"overwrite replaces at the cursor", "ABC", 1, false, true, {'x'}, "AXC", 2, 0},
      {"insert moves the rest right", "ABC", 1, true, true, {'x'}, "AXBC", 2, 0},
      {"insert is refused in a full field", kFull, 0, true, true, {'x'}, kFull, 0, 1},
      {"the last position takes a character", "ABC", 14, false, true, {'z'}, "ABC           Z", 15, 0},
      {"after the last position nothing is stored", "ABC", 15, false, true, {'z'}, "ABC", 15, 1},
      {"Grey+ and Grey- type their signs", "", 0, false, true, {key::kGreyPlus, key::kGreyMinus}, "+-", 2, 0},
      {"a code page character is typed", "", 0, false, true, {0xF1}, "\xF1", 1, 0},
      {"Right to just after the last", "", 14, false, true, {key::kRight}, "", 15, 0},
      {"Right beyond that beeps", "", 15, false, true, {key::kRight}, "", 15, 1},
      {"Left", "", 5, false, true, {key::kLeft}, "", 4, 0},
      {"Left at the first position beeps", "", 0, false, true, {key::kLeft}, "", 0, 1},
      {"Tab to the next multiple of 8", "", 3, false, true, {key::kTab}, "", 8, 0},
      {"Tab stops just after the last", "", 8, false, true, {key::kTab}, "", 15, 0},
      {"Tab with nowhere to go beeps", "", 15, false, true, {key::kTab}, "", 15, 1},
      {"Shift+Tab from the end", "", 15, false, true, {key::kShiftTab}, "", 8, 0},
      {"Shift+Tab from a stop", "", 8, false, true, {key::kShiftTab}, "", 0, 0},
      {"Shift+Tab to the first", "", 3, false, true, {key::kShiftTab}, "", 0, 0},
      {"Shift+Tab at the first beeps", "", 0, false, true, {key::kShiftTab}, "", 0, 1},
      {"Home", "ABC", 7, false, true, {key::kHome}, "ABC", 0, 0},
      {"End after the last non-blank", "AB CD", 0, false, true, {key::kEnd}, "AB CD", 5, 0},
      {"End in a blank field", "", 9, false, true, {key::kEnd}, "", 0, 0},
      {"End in a full field goes to the last position", kFull, 3, false, true, {key::kEnd}, kFull, 14, 0},
      {"End from the last position of a full field", kFull, 14, false, true, {key::kEnd}, kFull, 15, 0},
      {"Ctrl+Right to the next word", "AB  CD  EF", 0, false, true, {key::kCtrlRight}, "AB  CD  EF", 4, 0},
      {"Ctrl+Right from inside a word", "AB  CD  EF", 5, false, true, {key::kCtrlRight}, "AB  CD  EF", 8, 0},
      {"Ctrl+Right at most to the last position", "AB  CD  EF", 8, false, true, {key::kCtrlRight},
       "AB  CD  EF", 14, 0},
      {"Ctrl+Left from a word to after the previous", "AB  CD  EF", 9, false, true, {key::kCtrlLeft},
       "AB  CD  EF", 6, 0},
      {"Ctrl+Left from a blank just after a word", "AB  CD  EF", 6, false, true, {key::kCtrlLeft},
       "AB  CD  EF", 2, 0},
      {"Ctrl+Left from a word's start", "AB  CD  EF", 4, false, true, {key::kCtrlLeft}, "AB  CD  EF", 2, 0},
      {"Ctrl+Left to the first position", "AB  CD  EF", 2, false, true, {key::kCtrlLeft}, "AB  CD  EF", 0, 0},
      {"Backspace in overwrite mode blanks", "ABC", 2, false, true, {key::kBackspace}, "A C", 1, 0},
      {"Backspace in insert mode closes up", "ABC", 2, true, true, {key::kBackspace}, "AC", 1, 0},
      {"Backspace at the first position does nothing", "ABC", 0, false, true, {key::kBackspace}, "ABC", 0, 0},
      {"Del closes up onto the cursor", "ABC", 1, false, true, {key::kDel}, "AC", 1, 0},
      {"Del in a full field blanks the end", kFull, 0, false, true, {key::kDel}, "BCDEFGHIJKLMNO ", 0, 0},
      {"Del after the last position beeps", "ABC", 15, false, true, {key::kDel}, "ABC", 15, 1},
      {"Grey * inserts a blank", "ABC", 1, false, true, {key::kGreyStar}, "A BC", 1, 0},
      {"Grey * in a full field beeps", kFull, 1, false, true, {key::kGreyStar}, kFull, 1, 1},
      {"Ctrl+Home blanks the field", "ABC", 2, false, true, {key::kCtrlHome}, "", 0, 0},
      {"Ctrl+End blanks from the cursor", "ABCDEF", 2, false, true, {key::kCtrlEnd}, "AB", 2, 0},
      {"Ctrl+\\ beeps in an upper-case field", "ABC", 1, false, true, {key::kCtrlBackslash}, "ABC", 1, 1},
      {"Ctrl+\\ switches the case elsewhere", "abc", 1, false, false, {key::kCtrlBackslash}, "aBc", 1, 0},
      {"other keys beep", "ABC", 1, false, true, {key::kF1, key::kCtrlA, key::kPgUp, key::kCtrlUp}, "ABC", 1, 4},
      {"Up puts back the text", "ABC", 0, false, true, {'x', key::kUp}, "ABC", 1, 0, Edit::kBackwards},
      {"Ctrl+Q puts back the text", "ABC", 0, false, true, {key::kDel, key::kCtrlQ}, "ABC", 0, 0,
       Edit::kBackwards},
      {"Esc after a change puts back the text and stays", "ABC", 2, false, true, {'x', key::kEsc}, "ABC", 0, 0},
      {"Esc without a change leaves backwards", "ABC", 2, false, true, {key::kEsc}, "ABC", 2, 0,
       Edit::kBackwards},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each row, since the flag lives in the runtime and would otherwise carry over
    // from the row before.
    rt().insert_mode = c.insert;
    const size_t beeps_before = beeps();
    TextEdit e(pad(c.start, 15), c.upper);
    e.set_cursor(c.cursor);
    Edit last = Edit::kStay;
    for (int k : c.keys) last = e.key(k);
    EXPECT_EQ(e.text(), pad(c.text, 15));
    EXPECT_EQ(e.cursor(), c.cursor_after);
    EXPECT_EQ(beeps() - beeps_before, c.beeps);
    EXPECT_EQ(last, c.result);
  }
}

TEST_F(EntryFieldTest, TextFieldEndingKeysAndIns) {
  for (int k : {key::kEnter, key::kDown, key::kCtrlEnter, key::kCtrlF, key::kCtrlP, key::kCtrlS, key::kCtrlU,
                key::kCtrlX}) {
    TextEdit e(pad("AB", 15), true);
    EXPECT_EQ(e.key(k), Edit::kForwards) << platform::key_name(k);
  }
  rt().insert_mode = false;
  TextEdit e(pad("AB", 15), true);
  EXPECT_EQ(e.key(key::kIns), Edit::kStay);
  EXPECT_TRUE(rt().insert_mode);
  e.key(key::kIns);
  EXPECT_FALSE(rt().insert_mode);
  EXPECT_EQ(beeps(), 0u);
}

// ---- the text field in a window: the model-number entry ----

Layout model_screen(std::string& model) {
  Layout l = question_window();
  l.text(15, 24, "If you know the", kTextAttr);
  l.text(17, 26, "enter it here:", kTextAttr);
  l.text(25, 28, "Press Enter for next screen");
  // The field holds a pointer to model and accept() stores the entry there, so the string must
  // outlive the window built from this layout.
  l.add(TextField{.row = 17, .col = 41, .width = 15, .variable = &model, .upper = true, .left_justify = true});
  return l;
}

// The window has one entry field, so leaving backwards with Up or Esc beeps and starts the entry
// again. In the Up row NEW is typed over OLD, Up restores OLD, and x then lands at the first
// position, giving XLD. That needs overwrite mode, as insert mode would give XOLD. Esc after a
// change keeps the field open, so it costs no beep.
TEST_F(EntryFieldTest, ModelEntryStoresUpperCaseLeftJustified) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<int> keys;
    std::string stored;
    int keycode;
    size_t beeps;
  };
  const std::vector<Case> cases = {
      {"typed in lower case", "", {'v', 'x', '1', key::kEnter}, "VX1", key::kEnter, 0},
      {"typed after blanks is left-justified", "", {key::kRight, key::kRight, 'a', key::kEnter}, "A", key::kEnter, 0},
      {"the shown value is upper case from the start", "ab12", {key::kEnter}, "AB12", key::kEnter, 0},
      {"a blank entry", "", {key::kEnter}, "", key::kEnter, 0},
      {"Up beeps and starts again from the old text", "OLD", {'n', 'e', 'w', key::kUp, 'x', key::kEnter}, "XLD",
       key::kEnter, 1},
      {"Esc without a change beeps and enters again", "OLD", {key::kEsc, key::kDel, key::kEnter}, "LD",
       key::kEnter, 1},
      {"Esc after a change restores and stays", "OLD", {'n', key::kEsc, key::kEnd, 'S', key::kEnter}, "OLDS",
       key::kEnter, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string model = pad(c.start, 15);
    const size_t beeps_before = beeps();
    for (int k : c.keys) backend.type(k);
    Window w(model_screen(model));
    accept(w);
    EXPECT_EQ(model, pad(c.stored, 15));
    EXPECT_EQ(rt().keycode, c.keycode);
    EXPECT_EQ(beeps() - beeps_before, c.beeps);
    // The screen must show the stored form, not the typed one: an A typed at position 2 is redrawn
    // in column 41.
    EXPECT_EQ(text_at(17, 41, 15), pad(c.stored, 15));
    // Fails if accept() returned early and left keys unread, which the stored text alone might not
    // show.
    EXPECT_TRUE(backend.script_done());
  }
}

// An alerted Esc ends the accept and stores the entry, while a plain Esc after a change puts the
// old text back. The leading blank goes through left-justifying, so the result is K2.
TEST_F(EntryFieldTest, AlertedEscStoresWhatWasTyped) {
  alert_keys(key::kEsc, key::kEsc);
  std::string model = pad("", 15);
  keys({' ', 'k', '2', key::kEsc});
  Window w(model_screen(model));
  accept(w);
  EXPECT_EQ(model, pad("K2", 15));
  EXPECT_EQ(rt().keycode, key::kEsc);
  EXPECT_EQ(rt().choice, 0);
}

TEST_F(EntryFieldTest, ColoursAndCursorWhileEditing) {
  std::string model = pad("abc", 15);
  rt().screen.hide_cursor();
  Window w(model_screen(model));
  EXPECT_EQ(text_at(17, 41, 15), pad("ABC", 15));  // shown upper case when the window opens
  EXPECT_EQ(attr_at(17, 41), 0x1F);
  // Placed in the script ahead of the keys, so the picture shows the field open for editing with
  // nothing typed yet.
  backend.snap("editing");
  keys({key::kRight, key::kIns, key::kEnter});
  // Off before accept() starts, so the Ins in the script turns it on and the block cursor follows
  // from that key.
  rt().insert_mode = false;
  accept(w);
  EXPECT_EQ(snap_attr(0, 17, 41), 0x70);
  // Column 55 is the last of the 15 (41 + 14); 56 lies just outside and has to keep the window's
  // own colour.
  EXPECT_EQ(snap_attr(0, 17, 55), 0x70);
  EXPECT_EQ(snap_attr(0, 17, 56), 0x17);
  // The screen as shown when Enter was read: the cursor at position 1, a block in insert mode.
  EXPECT_EQ(backend.presented().cursor_row(), 17);
  EXPECT_EQ(backend.presented().cursor_col(), 42);
  EXPECT_TRUE(backend.presented().cursor_shape().block());
  EXPECT_TRUE(rt().insert_mode);  // shared by the next text field
  EXPECT_EQ(attr_at(17, 41), 0x1F);
  EXPECT_TRUE(rt().screen.cursor_shape().hidden());  // put back as it was
}

TEST_F(EntryFieldTest, OverwriteModeShowsAnUnderlineCursor) {
  std::string model = pad("", 15);
  rt().insert_mode = false;
  keys({key::kEnter});
  Window w(model_screen(model));
  accept(w);
  EXPECT_EQ(backend.presented().cursor_shape(), platform::CursorShape::underline());
  EXPECT_EQ(backend.presented().cursor_col(), 41);
}

// ---- the numeric field: the output count ----

Layout count_screen(uint8_t& count) {
  Layout l = question_window();
  l.text(15, 31, "How many outputs?", kTextAttr);
  l.text(25, 29, "Enter number from 1 to");
  // Added before the number field, which makes it field 1 and the entry field 2. set_field(1, ...)
  // and the current_field() check depend on this order.
  l.add(DisplayField{.row = 25, .col = 52, .width = 1, .attr = kHighlightAttr});
  // With a width of 1 and auto_end, the first digit fills the field and ends the entry, so
  // rt().keycode is then the digit itself. The result comes back in the caller's count, which must
  // outlive the window.
  l.add(NumberField{.row = 15, .col = 50, .width = 1, .variable = count, .auto_end = true});
  return l;
}

// The limit beside the prompt is display text and doesn't restrict the entry: 0 is stored although
// the prompt starts at 1. A letter, or a minus sign on an unsigned variable, beeps and leaves the
// field open for the next key.
TEST_F(EntryFieldTest, CountFieldKeys) {
  struct Case {
    const char* name;
    uint8_t start;
    std::vector<int> keys;
    bool alert_esc;
    int stored;
    int keycode;
    size_t beeps;
  };
  const std::vector<Case> cases = {
      {"typing 3 ends at once", 1, {'3'}, false, 3, '3', 0},
      {"typing 0 ends with 0", 1, {'0'}, false, 0, '0', 0},
      {"a blank counts as 0", 2, {' '}, false, 0, ' ', 0},
      {"Enter ends with the digit shown", 1, {key::kEnter}, false, 1, key::kEnter, 0},
      {"the alerted Esc stores the digit shown", 4, {key::kEsc}, true, 4, key::kEsc, 0},
      {"a letter beeps", 1, {'x', '2'}, false, 2, '2', 1},
      {"a minus sign beeps on an unsigned count", 1, {'-', key::kEnter}, false, 1, key::kEnter, 1},
      {"Up beeps and enters again", 5, {key::kUp, '2'}, false, 2, '2', 1},
      {"Ins: digits from the right also fill the field", 1, {key::kIns, '4'}, false, 4, '4', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts are kept by the runtime, so the one set for the Esc row has to be cleared before
    // other rows run.
    clear_alerts();
    if (c.alert_esc) alert_keys(key::kEsc, key::kEsc);
    uint8_t count = c.start;
    const size_t beeps_before = beeps();
    for (int k : c.keys) backend.type(k);
    Window w(count_screen(count));
    w.set_field(1, 5);
    accept(w);
    EXPECT_EQ(count, c.stored);
    EXPECT_EQ(rt().keycode, c.keycode);
    EXPECT_EQ(beeps() - beeps_before, c.beeps);
    EXPECT_EQ(w.current_field(), 2);
    EXPECT_EQ(text_at(15, 50, 1), std::to_string(c.stored));
    EXPECT_TRUE(backend.script_done());
  }
}

TEST_F(EntryFieldTest, CountFieldShowsTheValueInTheEditingColourAndTheLimitReadsBack) {
  uint8_t count = 1;
  backend.snap("editing");
  keys({'3'});
  Window w(count_screen(count));
  w.set_field(1, 3);
  EXPECT_EQ(text_at(25, 29, 22), "Enter number from 1 to");
  EXPECT_EQ(attr_at(25, 29), 0x70);
  EXPECT_EQ(text_to_int(w.field_text(1)), 3);
  accept(w);
  // The text is indexed from 0, so row 15 is text[14] and column 50 is offset 49. The snapshot
  // comes before the 3 is read and still shows the old 1.
  EXPECT_EQ(backend.snapshots()[0].text[14].substr(49, 1), "1");
  EXPECT_EQ(snap_attr(0, 15, 50), 0x70);
  EXPECT_EQ(backend.presented().cursor_col(), 50);
  EXPECT_EQ(attr_at(15, 50), 0x1F);
  EXPECT_EQ(count, 3);
}

// A number field starts in replace mode: the first digit clears the old value, but after a cursor
// move a digit replaces in place, 456 becoming 459. Ins switches to entry from the right, where
// digits push left until the field is full: 3, 4 and 5 fill it and 6 beeps. Three successive rows
// begin with Ins and get that mode, so it doesn't carry over to the next entry.
TEST_F(EntryFieldTest, WiderNumericFields) {
  struct Case {
    const char* name;
    int start;
    int width;
    bool auto_end;
    std::vector<int> keys;
    int stored;
    size_t beeps;
  };
  // A sign needs a place of its own: 5 becomes -5 at width 3, but 123 has no free place, so the
  // minus beeps and the value stays.
  const std::vector<Case> cases = {
      {"the first digit clears the field", 7, 3, false, {'1', '2', key::kEnter}, 12, 0},
      {"digits from the right", 7, 3, false, {key::kIns, '1', '2', key::kEnter}, 12, 0},
      {"from the right a full field refuses more", 12, 3, false, {key::kIns, '3', '4', '5', '6', key::kEnter}, 345, 1},
      {"from the right a full field ends by itself", 0, 2, true, {key::kIns, '4', '2'}, 42, 0},
      {"replace mode ends at the last position", 0, 3, true, {'1', '2', '3'}, 123, 0},
      {"minus then digits", 0, 3, false, {'-', '5', key::kEnter}, -5, 0},
      {"minus on the value shown", 5, 3, false, {key::kGreyMinus, key::kEnter}, -5, 0},
      {"plus makes it positive", -5, 3, false, {'+', key::kEnter}, 5, 0},
      {"Grey+ too", -5, 3, false, {key::kGreyPlus, key::kEnter}, 5, 0},
      {"no room for the sign", 123, 3, false, {'-', key::kEnter}, 123, 1},
      {"minus from the right", 0, 3, false, {key::kIns, '-', '7', key::kEnter}, -7, 0},
      {"Backspace from the right drops the last digit", 456, 3, false, {key::kIns, key::kBackspace, key::kEnter},
       45, 0},
      {"Del from the right clears", 456, 3, false, {key::kIns, key::kDel, key::kEnter}, 0, 0},
      {"Backspace in replace mode", 0, 3, false, {'1', '2', key::kBackspace, '5', key::kEnter}, 15, 0},
      {"Right then a digit replaces in place", 456, 3, false, {key::kRight, key::kRight, '9', key::kEnter}, 459, 0},
      {"Left at the first position beeps", 4, 3, false, {key::kLeft, key::kEnter}, 4, 1},
      {"Esc after a change restores and stays", 7, 3, false, {'1', key::kEsc, key::kEnter}, 7, 0},
      {"Esc without a change beeps and enters again", 7, 3, false, {key::kEsc, '8', key::kEnter}, 8, 1},
      {"Tab ends the field", 7, 3, false, {'9', key::kTab}, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int value = c.start;
    const size_t beeps_before = beeps();
    for (int k : c.keys) backend.type(k);
    Layout l = question_window();
    l.add(NumberField{.row = 15, .col = 40, .width = c.width, .variable = value, .auto_end = c.auto_end});
    Window w(std::move(l));
    accept(w);
    EXPECT_EQ(value, c.stored);
    EXPECT_EQ(beeps() - beeps_before, c.beeps);
    EXPECT_EQ(text_at(15, 40, c.width), format_number(c.stored, c.width));
    EXPECT_TRUE(backend.script_done());
  }
}

// The width of 3 lets 999 through, but a uint8_t ends at 255, so the value is limited on storing.
// A plain conversion would wrap to 231 (999 - 768).
TEST_F(EntryFieldTest, StoredValuesAreClampedToTheVariable) {
  uint8_t small = 3;
  keys({'9', '9', '9', key::kEnter});
  Layout l = question_window();
  l.add(NumberField{.row = 15, .col = 40, .width = 3, .variable = small});
  Window w(std::move(l));
  accept(w);
  EXPECT_EQ(small, 255);
}

// The sign uses one of the places, so -12 just fills 3. A number that is too wide gives asterisks
// instead of cut digits, which could pass for a smaller value.
TEST(FormatNumber, RightAlignedOrAsterisks) {
  EXPECT_EQ(format_number(7, 3), "  7");
  EXPECT_EQ(format_number(-12, 3), "-12");
  EXPECT_EQ(format_number(1234, 3), "***");
  EXPECT_EQ(format_number(0, 1), "0");
}

}  // namespace
}  // namespace kx::runtime
