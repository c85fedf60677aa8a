// Screen layouts as data: a window's rectangle and colours, its texts, painted areas and
// fields, all at absolute screen positions (row 1-25, column 1-80), so that a layout reads
// like the picture of its screen. A Window (runtime/window.h) opens a layout; accept
// (runtime/accept.h) runs its active fields.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/screen.h"

namespace kx::runtime {

// The fields' default colours: values and items bright white on blue, the highlight, the
// field being edited and list panels black on light grey.
inline constexpr uint8_t kFieldAttr = 0x1F;
inline constexpr uint8_t kFieldHighlightAttr = 0x70;

// A whole-number variable of any integral type that a field reads and writes. Values
// stored are clamped to the type's range.
class NumberRef {
 public:
  NumberRef() = default;
  template <std::integral T>
  NumberRef(T& v)  // NOLINT: binding a variable is the point
      : get_([&v] { return static_cast<long long>(v); }),
        set_([&v](long long x) {
          x = std::clamp<long long>(x, static_cast<long long>(std::numeric_limits<T>::min()),
                                    static_cast<long long>(std::numeric_limits<T>::max()));
          v = static_cast<T>(x);
        }),
        is_signed_(std::numeric_limits<T>::is_signed) {
    static_assert(sizeof(T) < sizeof(long long) || std::numeric_limits<T>::is_signed,
                  "the variable's range must fit a long long");
  }

  bool bound() const { return static_cast<bool>(get_); }
  long long get() const { return get_ ? get_() : 0; }
  void set(long long v) const {
    if (set_) set_(v);
  }
  bool is_signed() const { return is_signed_; }

 private:
  std::function<long long()> get_;
  std::function<void(long long)> set_;
  bool is_signed_ = true;
};

// How an active field was left.
enum class Leave {
  kForwards,   // done: the accept goes on to the next active field, or ends after the last
  kBackwards,  // back to the previous active field; with none, a beep and the same field again
  kExit,       // the accept ends at once (an alerted key; the end of a list without wrap)
  kSkipped,    // nothing to do in the field (every entry blank): passed in the current direction
};

// A field that only shows a value. Without an attribute it writes characters only and
// keeps the colours beneath (the cells of a painted list area).
struct DisplayField {
  int row = 1, col = 1, width = 1;
  std::optional<uint8_t> attr = std::nullopt;
  std::string value = {};
};

struct MenuItem {
  int row = 1, col = 1;
  std::string text = {};  // its highlight covers exactly the text
};

// A menu: the variable (its length is the display width), the display area where the chosen
// item's text is written, and the items. Wrap: moving past either end continues from the
// other end and Down on the bottom row chooses. Immediate: a letter that finds an item
// chooses it at once.
struct MenuField {
  int row = 1, col = 1, width = 1;  // the display area
  std::string* variable = nullptr;
  std::vector<MenuItem> items = {};
  bool wrap = true;
  bool immediate = true;
  uint8_t attr = kFieldAttr;  // items and the display area
  uint8_t highlight_attr = kFieldHighlightAttr;
};

// A point list: rows x cols entries numbered down each column, then across; entry k sits in
// column (k - 1) / rows and row (k - 1) % rows, its bar bar_width cells wide at
// (row + r, col + c * col_step). The bar is drawn in the reverse of the panel colour without
// intensity. Each entry's value field lies value_offset columns right of its bar's start.
struct PointListField {
  int row = 1, col = 1;  // the bar of entry 1
  int rows = 1, cols = 1, col_step = 0, bar_width = 1;
  NumberRef index = {};  // the highlighted entry, read when the accept starts, written when it ends
  bool wrap = true;
  int value_offset = 0, value_width = 0;
  uint8_t panel_attr = kFieldHighlightAttr;

  int entries() const { return rows * cols; }
  uint8_t bar_attr() const;
  // The screen position of entry k's bar.
  int entry_row(int k) const { return row + (k - 1) % rows; }
  int entry_col(int k) const { return col + (k - 1) / rows * col_step; }
};

// A text entry field of width characters on the variable (blank-padded to the width).
// Upper: letters become upper case as typed, and in the shown value when the accept starts.
// Left-justify: leading blanks are moved to the end when the field ends. Auto end: a
// character typed into the last position ends the field.
struct TextField {
  int row = 1, col = 1, width = 1;
  std::string* variable = nullptr;
  bool upper = false;
  bool left_justify = false;
  bool auto_end = false;
  uint8_t attr = kFieldAttr;
  uint8_t edit_attr = kFieldHighlightAttr;
};

// A numeric entry field of width positions on an integral variable, shown right-aligned.
// Auto end: a field filled to its last position ends by itself.
struct NumberField {
  int row = 1, col = 1, width = 1;
  NumberRef variable = {};
  bool auto_end = false;
  uint8_t attr = kFieldAttr;
  uint8_t edit_attr = kFieldHighlightAttr;
};

using Field = std::variant<DisplayField, MenuField, PointListField, TextField, NumberField>;

// Whether accept runs the field (everything but a display field).
bool is_active(const Field& f);
int field_row(const Field& f);
int field_col(const Field& f);

struct LayoutText {
  int row = 1, col = 1;
  std::string text;  // code page 437
  std::optional<uint8_t> attr;  // none: the colours beneath (a panel, the help bar)
};

// A painted area: its attribute, and with a fill character its cells filled with it (the
// half-block lines).
struct LayoutArea {
  platform::Rect rect;
  uint8_t attr = 0x07;
  std::optional<uint8_t> fill;
};

struct Layout {
  platform::Rect rect = platform::Rect::full();
  uint8_t attr = 0x07;  // the window is filled with blanks in it
  std::vector<LayoutArea> areas;
  std::vector<LayoutText> texts;
  std::vector<Field> fields;

  Layout& text(int row, int col, std::string_view t, std::optional<uint8_t> a = std::nullopt);
  Layout& paint(platform::Rect r, uint8_t a);
  // A line of width copies of ch at (row, col).
  Layout& line(int row, int col, int width, uint8_t ch, uint8_t a);
  // Adds a field and returns its number (from 1 in order of addition).
  int add(Field f);
};

// A window of rows x cols at (row, col) filled with blanks in attr.
Layout window_layout(int row, int col, int rows, int cols, uint8_t attr);
// The whole screen filled with blanks in attr.
Layout full_screen_layout(uint8_t attr);

}  // namespace kx::runtime
