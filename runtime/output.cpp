/*
 * Puts text, blanks and colours on the current runtime's screen. The colour state is kept raw in
 * the runtime; set_attr() turns it into an optional attribute, where none means that the screen's
 * attributes stay, and the monochrome mapping is applied only at the write. repaint_area() differs
 * in using colours_attr(), which has a value even when no colours are set.
 */
#include "runtime/output.h"

#include <string>

#include "platform/attributes.h"
#include "runtime/message_box.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

namespace {

constexpr uint8_t kDefaultColours = 0x07;

// Blinking alone gives no attribute: until colours are set, set_blink(true) changes repaint_area()
// (07 becomes 87) but not show().
std::optional<uint8_t> set_attr() {
  if (!rt().colours_set) return std::nullopt;
  return colours_attr();
}

}  // namespace

uint8_t colours_attr() {
  uint8_t a = rt().colours_set ? rt().colour_attr : kDefaultColours;
  if (rt().blink) a |= 0x80;
  return a;
}

void draw_text(int row, int col, std::string_view text, std::optional<uint8_t> attr) {
  platform::Screen& s = rt().screen;
  if (attr)
    s.write(row, col, text, shown_attr(*attr));
  else
    s.write_chars(row, col, text);
}

void show(int row, int col, std::string_view text) { draw_text(row, col, text, set_attr()); }

void show(int row, int col, long long value) { show(row, col, std::to_string(value)); }

void show_centred(int row, int col, int width, std::string_view text) {
  // A negative width becomes 0 first, as the cast would turn it into a huge one.
  show(row, col, centre(text, static_cast<size_t>(std::max(width, 0))));
}

void blank_area(const platform::Rect& r) {
  platform::Screen& s = rt().screen;
  if (auto a = set_attr()) {
    s.fill(r, {' ', shown_attr(*a)});
    return;
  }
  for (int y = r.row; y < r.row + r.height; ++y)
    for (int x = r.col; x < r.col + r.width; ++x) s.put_char(y, x, ' ');
}

void repaint_area(const platform::Rect& r) { rt().screen.paint(r, shown_attr(colours_attr())); }

void set_colours(int fg, int bg) {
  rt().colours_set = true;
  // Blink is kept apart and added on reading, so new colours leave it as it was.
  rt().colour_attr = platform::make_attr(fg, bg);
}

void default_colours() {
  rt().colours_set = false;
  rt().colour_attr = kDefaultColours;
}

void set_blink(bool on) { rt().blink = on; }

void hide_cursor() { rt().screen.hide_cursor(); }

void scroll_up(const platform::Rect& r, int n) {
  platform::Screen& s = rt().screen;
  // The attribute is read before the lines move: for row 5 and height 10 it comes from row 14.
  s.scroll_up(r, n, s.at(r.row + r.height - 1, r.col).attr);
}

void scroll_down(const platform::Rect& r, int n) {
  platform::Screen& s = rt().screen;
  s.scroll_down(r, n, s.at(r.row, r.col).attr);
}

}  // namespace kx::runtime
