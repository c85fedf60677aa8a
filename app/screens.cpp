/*
 * Builds the layouts of the question screens, each on the common question window with its prompt,
 * its help on row 25 and its input field. The input fields work on variables the caller passes in,
 * so those must outlive any window opened from the layout. Where the caller has to fill in text
 * later, the layout comes back in a struct with the field numbers. Nothing here shows a window or
 * reads a key.
 */
#include "app/screens.h"

#include <cstdio>

#include "app/look.h"
#include "app/paged_list.h"

namespace kx::app {

using runtime::DisplayField;
using runtime::Layout;
using runtime::MenuField;
using runtime::NumberField;
using runtime::PointListField;
using runtime::TextField;

namespace {
constexpr std::string_view kMenuHelp = "Make selection using arrows then press Enter";
}  // namespace

Layout type_layout(std::string& want_type) {
  Layout l = question_window();
  l.text(15, 24, "What is the Input Voltage type?", kTextAttr);
  l.text(25, 19, kMenuHelp);
  // The menu field keeps a pointer to want_type. Its width of 2 fits either choice, and the
  // choices themselves stand two rows below the question.
  l.add(MenuField{.row = 15, .col = 57, .width = 2, .variable = &want_type,
                  .items = {{17, 37, "AC"}, {17, 43, "DC"}}});
  return l;
}

Layout tech_layout(std::string& want_tech) {
  Layout l = question_window();
  l.text(15, 24, "What technology desired?", kTextAttr);
  l.text(25, 19, kMenuHelp);
  l.add(MenuField{.row = 15, .col = 49, .width = 8, .variable = &want_tech,
                  .items = {{17, 32, "Switcher"}, {17, 44, "Linear"}}});
  return l;
}

CountLayout count_layout(uint8_t& want_count) {
  CountLayout c;
  c.layout = question_window();
  Layout& l = c.layout;
  l.text(15, 31, "How many outputs?", kTextAttr);
  l.text(25, 29, "Enter number from 1 to");
  // The highest count is not known here, so it is a display field that the caller fills to
  // complete the help line.
  c.limit = l.add(DisplayField{.row = 25, .col = 52, .width = 1, .attr = kHighlightAttr});
  // One column wide, so the count is a single digit.
  c.count = l.add(NumberField{.row = 15, .col = 50, .width = 1, .variable = want_count, .auto_end = true});
  return c;
}

Layout abort_layout(std::string& answer) {
  Layout l = question_window();
  l.text(15, 29, "Do you wish to exit?", kTextAttr);
  l.text(25, 19, kMenuHelp);
  // The blank after "No" makes both choices three characters, the width of the answer field.
  l.add(MenuField{.row = 15, .col = 50, .width = 3, .variable = &answer,
                  .items = {{17, 36, "Yes"}, {17, 42, "No "}}});
  return l;
}

// Row r counts from 0, and at() throws when it is past the table. Each number takes two places, so
// the signs line up: 5 in a two-column menu gives "+ 5    - 5". Each sign starts 7 characters
// after the last, which must agree with the list's col_step of 7.
std::string voltage_row_text(const VoltageMenu& menu, int r) {
  const int v = kStandardVolts.at(static_cast<size_t>(r));
  char buf[32];
  if (menu.columns == 1)
    std::snprintf(buf, sizeof buf, "%2d", v);
  else if (menu.columns == 2)
    std::snprintf(buf, sizeof buf, "+%2d    -%2d", v, v);
  else
    std::snprintf(buf, sizeof buf, "+%2d    -%2d    %c%2d", v, v, static_cast<char>(kPlusMinus), v);
  return buf;
}

VoltageLayout voltage_layout(const VoltageMenu& menu, uint8_t& list_entry) {
  // The painted panel, its lower line and the list all take their height from the table, so
  // another voltage lengthens them together.
  constexpr int kRows = static_cast<int>(kStandardVolts.size());
  VoltageLayout v;
  v.layout = question_window();
  Layout& l = v.layout;
  l.text(12, menu.title_col, menu.title, kTextAttr);
  if (menu.per_output) l.text(12, 51, "of", kTextAttr);
  l.line(kListRow - 1, menu.panel_col, menu.panel_width, kLowerHalfBlock, kWindowAttr);
  l.paint({kListRow, menu.panel_col, kRows, menu.panel_width}, kHighlightAttr);
  l.line(kListRow + kRows, menu.panel_col, menu.panel_width, kUpperHalfBlock, kWindowAttr);
  for (int r = 0; r < kRows; ++r) l.text(kListRow + r, menu.text_col, voltage_row_text(menu, r));
  l.text(25, 19, kMenuHelp);
  // The value field (two characters) lies two columns right of each bar's start, one in the
  // input list, whose bar is narrower.
  v.list = l.add(PointListField{.row = kListRow, .col = menu.bar_col, .rows = kRows, .cols = menu.columns,
                                .col_step = 7, .bar_width = menu.bar_width, .index = list_entry, .wrap = true,
                                .value_offset = menu.columns == 1 ? 1 : 2, .value_width = 2});
  // The two digits stand on either side of the "of" at column 51, so output 2 of 3 reads "2 of 3"
  // from column 49. Without per_output neither field is added, and their numbers must not be used.
  if (menu.per_output) {
    v.output = l.add(DisplayField{.row = 12, .col = 49, .width = 1, .attr = kTextAttr});
    v.count = l.add(DisplayField{.row = 12, .col = 54, .width = 1, .attr = kTextAttr});
  }
  return v;
}

ModelLayout model_layout(std::string& entered_model) {
  ModelLayout m;
  m.layout = question_window();
  Layout& l = m.layout;
  l.text(15, 24, "If you know the", kTextAttr);
  l.text(15, 42, "/DC Model Number,", kTextAttr);
  l.text(17, 26, "enter it here:", kTextAttr);
  l.text(25, 28, "Press Enter for next screen");
  // Fills the gap between the two texts: they end at column 38 and resume at 42, so "AC" at 40
  // reads "the AC/DC Model Number,".
  m.type = l.add(DisplayField{.row = 15, .col = 40, .width = 2, .attr = kTextAttr});
  m.entry = l.add(TextField{.row = 17, .col = 41, .width = 15, .variable = &entered_model, .upper = true,
                            .left_justify = true});
  return m;
}

NotFoundLayout not_found_layout(uint8_t& row) {
  NotFoundLayout n;
  n.layout = question_window();
  Layout& l = n.layout;
  l.line(10, 50, 19, kLowerHalfBlock, kWindowAttr);
  l.paint({11, 50, kNotFoundRows, 19}, kHighlightAttr);
  // This row is fixed while the painted rows follow kNotFoundRows, so a change to that constant
  // must move this line too.
  l.line(24, 50, 19, kUpperHalfBlock, kWindowAttr);
  l.text(14, 10, "The model number that you entered", kTextAttr);
  l.text(15, 10, "is not in the catalog.  Please", kTextAttr);
  l.text(16, 10, "verify that the model number is", kTextAttr);
  l.text(17, 10, "correct or call the factory for", kTextAttr);
  l.text(18, 10, "assistance.  You can select a", kTextAttr);
  l.text(19, 10, "model number by pressing Enter", kTextAttr);
  l.text(20, 10, "or press Esc to return to the", kTextAttr);
  l.text(21, 10, "previous screen.", kTextAttr);
  // Panel, bar and model cells nest with one column to spare on each side: columns 50 to 68, 51 to
  // 67 and 52 to 66.
  n.list = l.add(PointListField{.row = 11, .col = 51, .rows = kNotFoundRows, .cols = 1, .bar_width = 17,
                                .index = row, .wrap = false});
  n.model_area = {11, 52, kNotFoundRows, 15};
  for (int r = 0; r < kNotFoundRows; ++r) {
    const int k = l.add(DisplayField{.row = n.model_area.row + r, .col = n.model_area.col, .width = n.model_area.width});
    // Only the first number is kept; the model on row r, counted from 0, is field first_model + r.
    if (r == 0) n.first_model = k;
  }
  return n;
}

}  // namespace kx::app
