// A window opened from a layout. Constructing it saves what the layout's rectangle covers
// (cells and cursor) and draws the layout; destroying it puts the saved area and the
// cursor back. A procedure that opens a screen as a local Window cannot forget to close
// it, on any way out.
//
// Drawing order: the rectangle filled with blanks in the layout's attribute, then the
// painted areas, the texts, and the fields (display fields with their values, menus with
// their items and a blank display area, entry fields with their variable's value).
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"
#include "runtime/layout.h"

namespace kx::runtime {

class Window {
 public:
  explicit Window(Layout layout);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const Layout& layout() const { return layout_; }
  const platform::Rect& rect() const { return layout_.rect; }

  // Fields are numbered from 1 in the layout's order; k outside 1..field_count() is a
  // programming error (checked with an exception).
  int field_count() const { return static_cast<int>(layout_.fields.size()); }
  Field& field(int k);
  const Field& field(int k) const;
  template <class T>
  T& field_as(int k) {
    return std::get<T>(field(k));
  }

  int field_row(int k) const;
  int field_col(int k) const;

  // Shows field k with its value: a display field's value, a menu's variable in its
  // display area, an entry field's variable. A point list shows nothing of its own.
  void display_field(int k);
  // Blanks field k's cells (a display field without an attribute keeps the colours).
  void erase_field(int k);
  void erase_fields(int first, int last);

  // Sets a display field's value and shows it.
  void set_field(int k, std::string_view text);
  void set_field(int k, long long value);  // right-aligned in the field's width
  // The text that field k's cells hold on the screen now.
  std::string field_text(int k) const;

  // The number of the field the last accept of this window ended in (0 before any).
  int current_field() const { return current_; }
  void set_current_field(int k) { current_ = k; }

 private:
  Layout layout_;
  platform::WindowImage saved_;
  int current_ = 0;
};

}  // namespace kx::runtime
