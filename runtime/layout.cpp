/*
 * Builds layouts as plain data: the chained calls append texts and areas in order, and nothing is
 * drawn here.
 */
#include "runtime/layout.h"

#include "platform/attributes.h"

namespace kx::runtime {

// The mask clears bits 3 and 7, the intensity bits of both colours.
uint8_t PointListField::bar_attr() const { return platform::swap_attr(panel_attr) & 0x77; }

bool is_active(const Field& f) { return !std::holds_alternative<DisplayField>(f); }

int field_row(const Field& f) {
  // Compiles only while every Field alternative has a row member; field_col() needs col likewise.
  return std::visit([](const auto& x) { return x.row; }, f);
}

int field_col(const Field& f) {
  return std::visit([](const auto& x) { return x.col; }, f);
}

Layout& Layout::text(int row, int col, std::string_view t, std::optional<uint8_t> a) {
  texts.push_back({row, col, std::string(t), a});
  return *this;
}

Layout& Layout::paint(platform::Rect r, uint8_t a) {
  areas.push_back({r, a, std::nullopt});
  return *this;
}

Layout& Layout::line(int row, int col, int width, uint8_t ch, uint8_t a) {
  areas.push_back({{row, col, 1, width}, a, ch});
  return *this;
}

int Layout::add(Field f) {
  fields.push_back(std::move(f));
  // The size after the push is the field's number, so the first field gets 1 and sits at index 0.
  return static_cast<int>(fields.size());
}

Layout window_layout(int row, int col, int rows, int cols, uint8_t attr) {
  Layout l;
  l.rect = {row, col, rows, cols};
  l.attr = attr;
  return l;
}

Layout full_screen_layout(uint8_t attr) {
  Layout l;
  l.attr = attr;
  return l;
}

}  // namespace kx::runtime
