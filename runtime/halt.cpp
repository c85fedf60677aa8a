/*
 * Shows halt text in a box that is opened anew for each call, while the text itself survives
 * between calls in the runtime's halt_cells. Each call draws the remembered cells, changes the
 * screen and saves the cells back before the box closes. halt_col, halt_lines and halt_pending
 * carry the write position, the page count and the need for a final key press.
 */
#include "runtime/halt.h"

#include <string>
#include <utility>

#include "runtime/keyboard.h"
#include "runtime/message_box.h"
#include "runtime/runtime.h"

namespace kx::runtime {

namespace {

constexpr int kBoxRow = 8, kBoxCol = 10, kBoxRows = 12, kBoxCols = 63;
// Rows 10 to 17 and columns 12 to 70. kLastRow, kFirstCol, kLastCol and kLinesPerPage follow from
// this rectangle and must change with it; the prompt on row 18 lies outside, so it is neither
// scrolled nor remembered.
constexpr platform::Rect kArea{10, 12, 8, 59};
constexpr int kLastRow = 17;
constexpr int kFirstCol = 12, kLastCol = 70;
constexpr int kPromptRow = 18, kPromptCol = 29;
constexpr std::string_view kPrompt = "Press any key to continue";
constexpr int kLinesPerPage = 8;

uint8_t text_attr() { return shown_attr(rt().message_attr); }

// The remembered area, blanks in the message attribute before anything was written.
void draw_area() {
  Runtime& r = rt();
  if (r.halt_cells.empty()) r.halt_cells.assign(static_cast<size_t>(kArea.height * kArea.width), {' ', text_attr()});
  for (int y = 0; y < kArea.height; ++y)
    for (int x = 0; x < kArea.width; ++x)
      r.screen.put(kArea.row + y, kArea.col + x, r.halt_cells[static_cast<size_t>(y * kArea.width + x)]);
}

// Needs halt_cells already sized, so draw_area() has to run first.
void remember_area() {
  Runtime& r = rt();
  for (int y = 0; y < kArea.height; ++y)
    for (int x = 0; x < kArea.width; ++x)
      r.halt_cells[static_cast<size_t>(y * kArea.width + x)] = r.screen.at(kArea.row + y, kArea.col + x);
}

void show_prompt() { rt().screen.write(kPromptRow, kPromptCol, kPrompt, text_attr()); }
void erase_prompt() { rt().screen.write(kPromptRow, kPromptCol, std::string(kPrompt.size(), ' '), text_attr()); }

// Waits for the user's key. The Ctrl-Break check stays off meanwhile: a stop screen on top
// of the error report could end the program before the report reached the dump file.
void wait_for_user() {
  auto idle = std::exchange(rt().idle_hook, nullptr);
  present();
  // Keys typed before the prompt appeared must not dismiss it.
  flush_keyboard();
  try {
    read_key();
  } catch (...) {
    rt().idle_hook = std::move(idle);
    throw;
  }
  rt().idle_hook = std::move(idle);
}

void finish_line(std::string& line) {
  Runtime& r = rt();
  r.screen.write(kLastRow, r.halt_col, line, text_attr());
  ++r.halt_lines;
  // The check comes before the scroll, while all eight lines are still visible on rows 10 to 17.
  if (r.halt_lines % kLinesPerPage == 0) {
    show_prompt();
    if (r.halt_paging) {
      wait_for_user();
      r.halt_pending = false;
    }
    erase_prompt();
  }
  r.screen.scroll_up(kArea, 1, text_attr());
  r.halt_col = kFirstCol;
  line.clear();
}

}  // namespace

void halt_write(std::string_view text) {
  Runtime& r = rt();
  MessageBox box(kBoxRow, kBoxCol, kBoxRows, kBoxCols, r.message_attr, "Program Halt", r.box_style);
  draw_area();
  std::string line;
  for (char c : text) {
    r.halt_pending = true;
    if (c == '\r') continue;
    if (c == '\n') {
      finish_line(line);
      continue;
    }
    // With halt_col at 12, 59 characters fill columns 12 to 70; the 60th gives 12 + 59 = 71 and
    // starts a new line.
    if (r.halt_col + static_cast<int>(line.size()) > kLastCol) finish_line(line);
    line += c;
  }
  if (!line.empty()) {
    r.screen.write(kLastRow, r.halt_col, line, text_attr());
    // An unfinished line stays open: after 10 characters halt_col is 22, and the next call
    // continues there.
    r.halt_col += static_cast<int>(line.size());
  }
  remember_area();
}

void halt_acknowledge() {
  Runtime& r = rt();
  if (!r.halt_pending) return;
  MessageBox box(kBoxRow, kBoxCol, kBoxRows, kBoxCols, r.message_attr, "Program Halt", r.box_style);
  draw_area();
  show_prompt();
  wait_for_user();
  r.halt_pending = false;
  erase_prompt();
  remember_area();
}

}  // namespace kx::runtime
