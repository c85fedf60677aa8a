/*
 * Runs text and numeric entry fields. TextEdit and NumberEdit hold the text, a copy of the
 * starting text and the cursor, and change them key by key without drawing. edit_loop does the
 * drawing and key reading for both, and acts on the Edit value that key() returns. The variable is
 * written only by the store step, on leaving forwards or by an alerted key. Insert mode lives in
 * the runtime and outlasts a field, while entry from the right belongs to one NumberEdit.
 */
#include "runtime/entry_field.h"

#include <algorithm>

#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/output.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

namespace {

namespace key = platform::key;

// Tab is absent because it moves the cursor in a text field; the numeric field lists its own
// leaving keys.
bool ends_text_forwards(int k) {
  switch (k) {
    case key::kEnter:
    case key::kDown:
    case key::kCtrlEnter:
    case key::kCtrlF:
    case key::kCtrlP:
    case key::kCtrlS:
    case key::kCtrlU:
    case key::kCtrlX:
      return true;
    default:
      return false;
  }
}

// A letter that to_upper changes was lower case; anything else is tried the other way, so "a"
// gives "A" and "A" gives "a".
uint8_t switch_case(uint8_t c) {
  const uint8_t up = to_upper(c);
  return up != c ? up : to_lower(c);
}

// Keeps the cursor as it was before a field took it, and puts it back.
class CursorKeeper {
 public:
  CursorKeeper()
      : row_(rt().screen.cursor_row()), col_(rt().screen.cursor_col()), shape_(rt().screen.cursor_shape()) {}
  // Runs on every way out of edit_loop, after the field's last drawing.
  ~CursorKeeper() {
    rt().screen.set_cursor(row_, col_);
    rt().screen.set_cursor_shape(shape_);
  }

 private:
  int row_, col_;
  platform::CursorShape shape_;
};

void place_cursor(int row, int col, bool block) {
  rt().screen.set_cursor(row, col);
  rt().screen.set_cursor_shape(block ? platform::CursorShape::full_block() : platform::CursorShape::underline());
}

// The key loop of both entry fields: the editor's text in the editing colour with the cursor
// in it (a block while block() says so), until a key leaves the field. Left forwards or by an
// alerted key, store() keeps the result and shows it; left backwards, the text the editor
// put back is shown in the normal colour.
template <class Editor, class Block, class Store>
Leave edit_loop(Editor& e, int row, int col, uint8_t attr, uint8_t edit_attr, Block block, Store store) {
  CursorKeeper keep;
  for (;;) {
    // The whole text is drawn again before each key, because the editors only change their own
    // state.
    draw_text(row, col, e.text(), edit_attr);
    place_cursor(row, col + e.cursor(), block());
    const int k = read_key();
    // Tested before the editor sees the key, so an alerted Esc stores the text instead of putting
    // the old one back.
    if (is_alerted(k)) {
      store();
      return Leave::kExit;
    }
    switch (e.key(k)) {
      case Edit::kStay:
        break;
      case Edit::kForwards:
        store();
        return Leave::kForwards;
      case Edit::kBackwards:
        // The variable was never touched, and the editor's text is the starting text again, so a
        // redraw is enough.
        draw_text(row, col, e.text(), attr);
        return Leave::kBackwards;
    }
  }
}

}  // namespace

// The minus sign takes a place too: -42 in 5 places is "  -42", and 12345 in 4 places is "****". A
// negative width counts as 0 and gives an empty string.
std::string format_number(long long v, int width) {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  std::string s = std::to_string(v);
  if (s.size() > w) return std::string(w, '*');
  return std::string(w - s.size(), ' ') + s;
}

// A field without a variable shows blanks.
std::string shown_text(const TextField& t) {
  std::string s = pad(t.variable ? *t.variable : std::string(), static_cast<size_t>(std::max(t.width, 0)));
  return t.upper ? upper(s) : s;
}

// ---- text field ----

TextEdit::TextEdit(std::string text, bool upper_case, bool auto_end)
    : text_(std::move(text)), original_(text_), upper_(upper_case), auto_end_(auto_end) {}

void TextEdit::set_cursor(int c) { cursor_ = std::clamp(c, 0, width()); }

Edit TextEdit::type(uint8_t ch) {
  // Also keeps a field of width 0 away from back() below, which needs a character.
  if (cursor_ >= width()) {
    beep();
    return Edit::kStay;
  }
  if (upper_) ch = to_upper(ch);
  const size_t at = static_cast<size_t>(cursor_);
  if (rt().insert_mode) {
    // A non-blank last character would be pushed out of the field and lost, so the insertion is
    // refused.
    if (text_.back() != ' ') {
      beep();
      return Edit::kStay;
    }
    // Dropping the last blank first keeps the length, which is the field's width: X typed at
    // position 1 of "AB  " gives "AXB ".
    text_.pop_back();
    text_.insert(at, 1, static_cast<char>(ch));
  } else {
    text_[at] = static_cast<char>(ch);
  }
  ++cursor_;
  if (auto_end_ && cursor_ == width()) return Edit::kForwards;
  return Edit::kStay;
}

// The order matters: the grey signs become ordinary characters first, then typing and the leaving
// keys are dealt with, and the switch sees only what remains.
Edit TextEdit::key(int k) {
  const int w = width();
  if (k == key::kGreyPlus) return type('+');
  if (k == key::kGreyMinus) return type('-');
  if (key::is_character(k)) return type(static_cast<uint8_t>(k));
  if (ends_text_forwards(k)) return Edit::kForwards;
  switch (k) {
    case key::kRight:
      if (cursor_ < w)
        ++cursor_;
      else
        beep();
      break;
    case key::kLeft:
      if (cursor_ > 0)
        --cursor_;
      else
        beep();
      break;
    // From 5 the cursor goes to 8, and from 8 to 16; in a field of width 6 it stops at 6.
    case key::kTab:
      if (cursor_ >= w)
        beep();
      else
        cursor_ = std::min((cursor_ / 8 + 1) * 8, w);
      break;
    // Subtracting 1 first makes a cursor already on a stop move on: 9 goes to 8, and 8 goes to 0.
    case key::kShiftTab:
      if (cursor_ == 0)
        beep();
      else
        cursor_ = (cursor_ - 1) / 8 * 8;
      break;
    case key::kHome:
      cursor_ = 0;
      break;
    case key::kEnd: {
      if (w == 0) break;
      // In a full field the key alternates between the last position and the place after it.
      if (text_.back() != ' ') {
        cursor_ = cursor_ == w - 1 ? w : w - 1;
      } else {
        int end = w;
        while (end > 0 && text_[static_cast<size_t>(end - 1)] == ' ') --end;
        cursor_ = end;
      }
      break;
    }
    // In "AB CD", 0 goes to 3. From 3 there is no further word, so the cursor stops on the last
    // position, 4.
    case key::kCtrlRight: {
      if (cursor_ >= w - 1) break;
      int p = cursor_;
      while (p < w && text_[static_cast<size_t>(p)] != ' ') ++p;
      while (p < w && text_[static_cast<size_t>(p)] == ' ') ++p;
      cursor_ = std::min(p, w - 1);
      break;
    }
    // Skips the word and then the blanks before it: in "AB CD", 5 goes to 2, just after "AB", and
    // 2 goes to 0.
    case key::kCtrlLeft: {
      int p = cursor_;
      while (p > 0 && text_[static_cast<size_t>(p - 1)] != ' ') --p;
      while (p > 0 && text_[static_cast<size_t>(p - 1)] == ' ') --p;
      cursor_ = p;
      break;
    }
    case key::kBackspace:
      if (cursor_ == 0) break;
      if (rt().insert_mode) {
        // Every erase is paired with a blank at the end, so the width stays the same.
        text_.erase(static_cast<size_t>(cursor_ - 1), 1);
        text_.push_back(' ');
      } else {
        text_[static_cast<size_t>(cursor_ - 1)] = ' ';
      }
      --cursor_;
      break;
    case key::kDel:
      if (cursor_ >= w) {
        beep();
        break;
      }
      text_.erase(static_cast<size_t>(cursor_), 1);
      text_.push_back(' ');
      break;
    // Works like typing a blank in insert mode, whichever mode is on, except that the cursor
    // stays.
    case key::kGreyStar:
      if (cursor_ >= w || text_.back() != ' ') {
        beep();
        break;
      }
      text_.pop_back();
      text_.insert(static_cast<size_t>(cursor_), 1, ' ');
      break;
    case key::kCtrlHome:
      text_.assign(static_cast<size_t>(w), ' ');
      cursor_ = 0;
      break;
    case key::kCtrlEnd:
      for (int i = cursor_; i < w; ++i) text_[static_cast<size_t>(i)] = ' ';
      break;
    case key::kCtrlBackslash:
      if (upper_ || cursor_ >= w) {
        beep();
        break;
      }
      text_[static_cast<size_t>(cursor_)] =
          static_cast<char>(switch_case(static_cast<uint8_t>(text_[static_cast<size_t>(cursor_)])));
      break;
    case key::kIns:
      rt().insert_mode = !rt().insert_mode;
      break;
    case key::kUp:
    case key::kCtrlQ:
      text_ = original_;
      return Edit::kBackwards;
    case key::kEsc:
      // The first Esc on a changed text only restores it; a second one then finds it unchanged and
      // leaves.
      if (!changed()) return Edit::kBackwards;
      text_ = original_;
      cursor_ = 0;
      break;
    default:
      beep();
  }
  return Edit::kStay;
}

// Editing starts from the padded, perhaps upper-cased text, so even an untouched field left
// forwards stores that form, trailing blanks included. Without a variable the result is shown but
// not kept.
Leave run_text_field(TextField& t) {
  TextEdit e(shown_text(t), t.upper, t.auto_end);
  return edit_loop(e, t.row, t.col, t.attr, t.edit_attr, [] { return rt().insert_mode; }, [&] {
    std::string s = e.text();
    if (t.left_justify) s = left_justify(s);
    if (t.variable) *t.variable = s;
    draw_text(t.row, t.col, s, t.attr);
  });
}

// ---- numeric field ----

NumberEdit::NumberEdit(long long value, int width, bool is_signed, bool auto_end)
    : text_(format_number(value, std::max(width, 1))), original_(text_), is_signed_(is_signed), auto_end_(auto_end) {}

// Blanks between digits are skipped, so " 1 2" is 12. The limit on v is tested before multiplying,
// which keeps the result within long long.
long long NumberEdit::value() const {
  long long v = 0;
  bool negative = false;
  for (char c : text_) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9' && v < 100000000000000000LL) v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// Empties the field for the first digit but keeps a minus sign where digits will follow it. Typing
// 7 over "  -42" gives "-7   " in replace mode and "   -7" from the right. A field of width 1 has
// no room for both, so the sign goes.
void NumberEdit::clear_for_typing() {
  const bool negative = text_.find('-') != std::string::npos;
  text_.assign(text_.size(), ' ');
  cursor_ = 0;
  if (negative && width() > 1) {
    if (from_right_) {
      text_.back() = '-';
    } else {
      text_[0] = '-';
      cursor_ = 1;
    }
  }
  fresh_ = false;
}

Edit NumberEdit::type(char ch) {
  if (from_right_) {
    // Tested before the clearing, so a refused blank leaves the value alone.
    if (ch == ' ') {
      beep();
      return Edit::kStay;
    }
    // Clearing has to come before the test for a full field, or a starting value that fills it
    // would refuse the first digit.
    if (fresh_) clear_for_typing();
    if (text_[0] != ' ') {
      beep();
      return Edit::kStay;
    }
    // The text moves one place left: 3 typed into "   12" gives "  123".
    text_.erase(0, 1);
    text_.push_back(ch);
    cursor_ = width() - 1;
    return (auto_end_ && text_[0] != ' ') ? Edit::kForwards : Edit::kStay;
  }
  if (fresh_) clear_for_typing();
  // In replace mode the cursor stays between 0 and width - 1, and the constructor makes the width
  // at least 1, so the index is valid. At the last position a further digit overwrites the one
  // there.
  text_[static_cast<size_t>(cursor_)] = ch;
  if (cursor_ < width() - 1) {
    ++cursor_;
    return Edit::kStay;
  }
  return auto_end_ ? Edit::kForwards : Edit::kStay;
}

Edit NumberEdit::sign(bool negative) {
  const size_t minus = text_.find('-');
  if (!negative) {
    if (minus != std::string::npos) text_[minus] = ' ';
    return Edit::kStay;
  }
  if (!is_signed_) {
    beep();
    return Edit::kStay;
  }
  if (minus != std::string::npos) return Edit::kStay;
  const size_t first = text_.find_first_not_of(' ');
  if (first == std::string::npos) {
    // An empty field: the sign goes where the digits will follow it.
    if (from_right_) {
      text_.back() = '-';
    } else if (cursor_ < width() - 1) {
      text_[static_cast<size_t>(cursor_++)] = '-';
    } else {
      beep();
      return Edit::kStay;
    }
    fresh_ = false;
    return Edit::kStay;
  }
  // The first character is already a digit, so there is no place before it for the sign.
  if (first == 0) {
    beep();
    return Edit::kStay;
  }
  // "   42" becomes "  -42". fresh_ is left as it is, so a first digit typed afterwards still
  // clears the number and keeps this sign.
  text_[first - 1] = '-';
  return Edit::kStay;
}

Edit NumberEdit::key(int k) {
  const int w = width();
  if ((k >= '0' && k <= '9') || k == ' ') return type(static_cast<char>(k));
  switch (k) {
    case '+':
    case key::kGreyPlus:
      return sign(false);
    case '-':
    case key::kGreyMinus:
      return sign(true);
    case key::kEnter:
    case key::kTab:
    case key::kDown:
    case key::kCtrlEnter:
      return Edit::kForwards;
    case key::kUp:
    case key::kShiftTab:
      text_ = original_;
      return Edit::kBackwards;
    case key::kEsc:
      if (text_ == original_) return Edit::kBackwards;
      text_ = original_;
      // The restored value counts as untouched again, so the next digit replaces it.
      fresh_ = true;
      cursor_ = from_right_ ? w - 1 : 0;
      return Edit::kStay;
    case key::kIns:
      from_right_ = !from_right_;
      // Entry from the right needs the digits packed at the right end: "1 2  " becomes "   12".
      // Going back to replace mode leaves the text as it stands.
      if (from_right_) text_ = format_number(value(), w);
      cursor_ = from_right_ ? w - 1 : std::min(cursor_, w - 1);
      return Edit::kStay;
    case key::kBackspace:
      // An edit in place means the user is keeping the number, so the next digit must not clear
      // it.
      fresh_ = false;
      if (from_right_) {
        // "  123" becomes "   12"; the blank put in front keeps the width.
        text_.pop_back();
        text_.insert(0, 1, ' ');
      } else if (cursor_ > 0) {
        text_[static_cast<size_t>(--cursor_)] = ' ';
      }
      return Edit::kStay;
    case key::kDel:
      fresh_ = false;
      if (from_right_)
        text_.assign(static_cast<size_t>(w), ' ');
      else
        text_[static_cast<size_t>(cursor_)] = ' ';
      return Edit::kStay;
    case key::kLeft:
    case key::kRight:
      if (from_right_ || (k == key::kLeft ? cursor_ == 0 : cursor_ == w - 1)) {
        beep();
      } else {
        cursor_ += k == key::kLeft ? -1 : 1;
        fresh_ = false;
      }
      return Edit::kStay;
    case key::kHome:
    case key::kEnd:
      if (!from_right_) {
        cursor_ = k == key::kHome ? 0 : w - 1;
        fresh_ = false;
      }
      return Edit::kStay;
    default:
      beep();
      return Edit::kStay;
  }
}

// The value is read back after set(), so the field shows what the variable really holds if set()
// had to adjust it.
Leave run_number_field(NumberField& n) {
  NumberEdit e(n.variable.get(), n.width, n.variable.is_signed(), n.auto_end);
  return edit_loop(e, n.row, n.col, n.attr, n.edit_attr, [&] { return e.from_right(); }, [&] {
    n.variable.set(e.value());
    draw_text(n.row, n.col, format_number(n.variable.get(), n.width), n.attr);
  });
}

}  // namespace kx::runtime
