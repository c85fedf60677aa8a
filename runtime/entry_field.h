// The entry fields: a text field and a numeric field. While a field is edited it is shown
// in its editing colour with the cursor in it, the cursor shape showing the mode (underline:
// overwrite / replace, block: insert / entry from the right); when it is left it is shown in
// its normal colour and the cursor is put back as it was.
//
// Text field keys (positions count from 0; the cursor may also stand just after the last):
//   a character 32-255, Grey+ as "+", Grey- as "-"  stored at the cursor (upper case in an
//       upper-case field): overwrite replaces, insert moves the rest right (refused with a
//       beep when the last character is not blank); then the cursor moves right. After the
//       last position: not stored, a beep
//   Right / Left        one place; a beep past the end (after the last) / at the first
//   Tab / Shift+Tab     the next / previous multiple of 8, Tab at most to just after the
//                       last, Shift+Tab at least to the first; a beep with nowhere to go
//   Home                the first position
//   End                 just after the last non-blank character; in a full field the last
//                       position, and from there just after it
//   Ctrl+Right          to the start of the next word (at most the last position)
//   Ctrl+Left           back to just after the end of the previous word (at least the first)
//   Backspace           not at the first position: insert mode closes up from the cursor,
//                       overwrite mode blanks the character before it; the cursor moves left
//   Del                 the characters after the cursor move left onto it, a blank at the
//                       end; after the last position, a beep
//   Grey *              a blank inserted at the cursor while the last character is blank,
//                       else a beep
//   Ctrl+Home / Ctrl+End  blanks the field / the field from the cursor on
//   Ctrl+\              switches the case of the character at the cursor; a beep in an
//                       upper-case field or after the last position
//   Ins                 switches overwrite and insert mode, shared by every text field
//   Enter, Down, Ctrl+Enter, Ctrl+F, Ctrl+P, Ctrl+S, Ctrl+U, Ctrl+X  left forwards
//   Up, Ctrl+Q          the text the field started with is put back; left backwards
//   Esc (unalerted)     changed: the starting text put back, the cursor to the first
//                       position; unchanged: left backwards
//   any other key       a beep
// Left forwards or by an alerted key, the text (left-justified with that option) is stored
// in the variable.
//
// Numeric field keys: the value is shown right-aligned; the field starts in replace mode
// with the cursor on its first position. A digit typed before any other editing key clears
// the field first (keeping a minus sign); moving the cursor first edits the value in place.
//   a digit, or a blank (counts as 0)  replace mode: stored at the cursor, the cursor moves
//       right; at the last position the field is full and, with the auto-end option, ends.
//       Entry from the right: the digits move left and the new one comes in at the right
//       (a beep when the field is full; full with auto end, it ends); a blank beeps
//   Ins                 switches replace mode and entry from the right
//   - / Grey-           makes the number negative (a beep for an unsigned variable or with
//                       no room for the sign); + / Grey+ makes it positive
//   Backspace           replace: blanks the character before the cursor and moves left;
//                       from the right: drops the last digit
//   Del                 replace: blanks the character at the cursor; from the right: clears
//   Left / Right / Home / End  move the cursor in replace mode (a beep at the ends)
//   Enter, Tab, Down, Ctrl+Enter  left forwards
//   Up, Shift+Tab       the starting value put back; left backwards
//   Esc (unalerted)     as in the text field
//   any other key       a beep
// The number the field holds is made of its digits, blanks skipped, negative with a minus
// sign, 0 when there are none; it is stored (clamped to the variable's range) when the field
// is left forwards or by an alerted key.
#pragma once

#include <string>

#include "runtime/layout.h"

namespace kx::runtime {

// What an editing key did to the field.
enum class Edit { kStay, kForwards, kBackwards };

// The editing state of a text field: the text (its length is the field's width) and the
// cursor (0 to width).
class TextEdit {
 public:
  TextEdit(std::string text, bool upper, bool auto_end = false);

  // Acts on a key that is not alerted; beeps where the key is refused.
  Edit key(int k);

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }
  void set_cursor(int c);
  bool changed() const { return text_ != original_; }

 private:
  Edit type(uint8_t ch);
  int width() const { return static_cast<int>(text_.size()); }

  std::string text_;
  std::string original_;
  int cursor_ = 0;
  bool upper_;
  bool auto_end_;
};

// The editing state of a numeric field.
class NumberEdit {
 public:
  NumberEdit(long long value, int width, bool is_signed, bool auto_end = false);

  Edit key(int k);

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }
  bool from_right() const { return from_right_; }
  long long value() const;

 private:
  Edit type(char ch);
  Edit sign(bool negative);
  void clear_for_typing();
  int width() const { return static_cast<int>(text_.size()); }

  std::string text_;
  std::string original_;
  int cursor_ = 0;
  bool is_signed_;
  bool auto_end_;
  bool from_right_ = false;
  bool fresh_ = true;  // nothing typed yet: the first digit clears the field
};

// v right-aligned in width positions; asterisks when it does not fit.
std::string format_number(long long v, int width);
// The value a text field shows: the variable padded to the width (upper case in an
// upper-case field).
std::string shown_text(const TextField& t);

// Run the field once, until it is left.
Leave run_text_field(TextField& t);
Leave run_number_field(NumberField& n);

}  // namespace kx::runtime
