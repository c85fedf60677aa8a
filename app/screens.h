// The selector's question screens as layouts: one function per screen, rows in order, so
// that each reads against its picture. A screen whose fields the procedures fill or read
// hands back their numbers with its layout (a small struct); a screen with only its one
// answer field returns the layout alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/layout.h"

namespace kx::app {

// "What is the Input Voltage type?": the menu AC / DC on want_type (2 characters).
runtime::Layout type_layout(std::string& want_type);

// "What technology desired?": the menu Switcher / Linear on want_tech (8 characters).
runtime::Layout tech_layout(std::string& want_tech);

// "How many outputs?": the limit shown on the help bar, and the one-digit count.
struct CountLayout {
  runtime::Layout layout;
  int limit = 0;
  int count = 0;
};
CountLayout count_layout(uint8_t& want_count);

// "Do you wish to exit?": the menu Yes / No on answer (3 characters).
runtime::Layout abort_layout(std::string& answer);

// The standard voltages of the voltage lists, top to bottom.
inline constexpr std::array<int, 7> kStandardVolts = {5, 12, 15, 18, 24, 28, 48};

// A voltage list screen: a title on row 12, a light-grey panel on rows 15-21 between
// half-block rows 14 and 22, and a point list with one column per kind of entry (plus,
// minus, the dual "±"; or the input voltages alone), one row per standard voltage.
struct VoltageMenu {
  std::string_view title;
  int title_col;
  bool per_output;  // shows "N of COUNT" after the title
  int panel_col, panel_width;
  int columns;      // 1 input voltages; 2 plus and minus; 3 plus, minus and dual
  int bar_col, bar_width;
  int text_col;     // where each row's text starts
};
inline constexpr int kListRow = 15;  // the first row of every voltage list
inline constexpr VoltageMenu kAcOutputMenu{"AC/DC Output Voltage", 28, true, 34, 14, 2, 35, 5, 36};
inline constexpr VoltageMenu kDcOutputMenu{"DC/DC Output Voltage", 28, true, 31, 21, 3, 32, 5, 33};
inline constexpr VoltageMenu kInputMenu{"DC/DC Input Voltage", 32, false, 38, 6, 1, 39, 4, 40};

// The text of list row r (0-6) as drawn from its first column: "+ 5    - 5" and, with the
// dual column, "    ± 5" after it; the input list shows the voltage alone, " 5".
std::string voltage_row_text(const VoltageMenu& menu, int r);

// The screen of a voltage list; the point list's index is list_entry.
struct VoltageLayout {
  runtime::Layout layout;
  int list = 0;
  int output = 0;  // the output number (per-output lists only; 0 otherwise)
  int count = 0;   // WANT_COUNT (per-output lists only; 0 otherwise)
};
VoltageLayout voltage_layout(const VoltageMenu& menu, uint8_t& list_entry);

// "If you know the AC/DC Model Number, enter it here:" with the model-number entry field.
struct ModelLayout {
  runtime::Layout layout;
  int type = 0;   // WANT_TYPE, shown in the prompt
  int entry = 0;  // ENTERED_MODEL, 15 characters
};
ModelLayout model_layout(std::string& entered_model);

// The not-found window: the explanation and a list box of kNotFoundRows (13) model numbers.
struct NotFoundLayout {
  runtime::Layout layout;
  int list = 0;
  int first_model = 0;  // the model number of row 1; rows 2-13 follow
  platform::Rect model_area;  // the rows' model numbers: what Up and Down scroll
  int model(int r) const { return first_model + r - 1; }
};
NotFoundLayout not_found_layout(uint8_t& row);

}  // namespace kx::app
