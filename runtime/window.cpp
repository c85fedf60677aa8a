/*
 * Draws a layout's window on the current runtime's screen and puts the covered part back when the
 * window goes. The constructor saves, fills, paints and writes; later calls redraw single fields,
 * reached through field(), which checks the number. Constructor and destructor both go through
 * rt(), so the same runtime must be current at both, and overlapping windows must close in reverse
 * order of opening.
 */
#include "runtime/window.h"

#include <stdexcept>

#include "runtime/entry_field.h"
#include "runtime/menu.h"
#include "runtime/message_box.h"
#include "runtime/output.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

namespace {

// A negative width counts as 0; cast directly to size_t it would ask for an enormous string.
std::string blanks(int width) { return std::string(static_cast<size_t>(std::max(width, 0)), ' '); }

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Display and menu values are padded to the width, so a short one wipes a longer one: "AB" over
// "WXYZ" in width 4 writes "AB" and two blanks.
void show_field(Field& f) {
  std::visit(Overloaded{
                 [](DisplayField& d) { draw_text(d.row, d.col, pad(d.value, static_cast<size_t>(d.width)), d.attr); },
                 [](MenuField& m) {
                   std::string v = m.variable ? *m.variable : std::string();
                   draw_text(m.row, m.col, pad(v, static_cast<size_t>(m.width)), m.attr);
                 },
                 [](PointListField&) {},
                 [](TextField& t) { draw_text(t.row, t.col, shown_text(t), t.attr); },
                 [](NumberField& n) { draw_text(n.row, n.col, format_number(n.variable.get(), n.width), n.attr); },
             },
             f);
}

void blank_field(Field& f) {
  std::visit(Overloaded{
                 [](DisplayField& d) { draw_text(d.row, d.col, blanks(d.width), d.attr); },
                 [](MenuField& m) { draw_text(m.row, m.col, blanks(m.width), m.attr); },
                 [](PointListField&) {},
                 [](TextField& t) { draw_text(t.row, t.col, blanks(t.width), t.attr); },
                 [](NumberField& n) { draw_text(n.row, n.col, blanks(n.width), n.attr); },
             },
             f);
}

int field_width(const Field& f) {
  return std::visit(Overloaded{
                        [](const PointListField& p) { return p.bar_width; },
                        [](const auto& x) { return x.width; },
                    },
                    f);
}

}  // namespace

Window::Window(Layout layout) : layout_(std::move(layout)) {
  platform::Screen& s = rt().screen;
  // Must come before the first draw, or the destructor would bring back the window's own cells.
  saved_ = s.save(layout_.rect, rt().display_flags);
  s.fill(layout_.rect, {' ', shown_attr(layout_.attr)});
  // An area with a fill character replaces the characters in it; one without only recolours the
  // cells already there.
  for (const LayoutArea& a : layout_.areas) {
    if (a.fill)
      s.fill(a.rect, {*a.fill, shown_attr(a.attr)});
    else
      s.paint(a.rect, shown_attr(a.attr));
  }
  for (const LayoutText& t : layout_.texts) draw_text(t.row, t.col, t.text, t.attr);
  for (Field& f : layout_.fields) {
    if (auto* m = std::get_if<MenuField>(&f)) {
      draw_menu_items(*m);
      // The display area starts blank even when the menu's variable holds a value; display_field()
      // shows it later.
      blank_field(f);
    } else {
      show_field(f);
    }
  }
}

Window::~Window() { rt().screen.draw(saved_); }

Field& Window::field(int k) {
  if (k < 1 || k > field_count()) throw std::out_of_range("no such field in the window");
  return layout_.fields[static_cast<size_t>(k - 1)];
}

const Field& Window::field(int k) const {
  if (k < 1 || k > field_count()) throw std::out_of_range("no such field in the window");
  return layout_.fields[static_cast<size_t>(k - 1)];
}

int Window::field_row(int k) const { return runtime::field_row(field(k)); }
int Window::field_col(int k) const { return runtime::field_col(field(k)); }

void Window::display_field(int k) { show_field(field(k)); }

void Window::erase_field(int k) { blank_field(field(k)); }

void Window::erase_fields(int first, int last) {
  for (int k = first; k <= last; ++k) erase_field(k);
}

void Window::set_field(int k, std::string_view text) {
  // A field of another type throws std::bad_variant_access. The whole text is stored; only the
  // drawing cuts it.
  auto& d = field_as<DisplayField>(k);
  d.value = std::string(text);
  display_field(k);
}

void Window::set_field(int k, long long value) {
  auto& d = field_as<DisplayField>(k);
  set_field(k, format_number(value, d.width));
}

// Reads the screen's cells, not the field's value, so whatever was drawn over the field is
// returned, blanks included.
std::string Window::field_text(int k) const {
  const Field& f = field(k);
  std::string out;
  int row = runtime::field_row(f), col = runtime::field_col(f);
  for (int i = 0; i < field_width(f); ++i) out.push_back(static_cast<char>(rt().screen.at(row, col + i).ch));
  return out;
}

}  // namespace kx::runtime
