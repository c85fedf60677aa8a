/*
 * Runs a selection bar over entries that are already drawn on the screen, and reads those entries
 * back from the screen's cells. run_point_list() makes a PointListRun for one visit: it finds a
 * starting entry, shows the bar, then turns each key into a move, a choice or an exit. The bar
 * changes attributes only, so the blank tests and value reads work while it is shown. The result
 * goes out through the field's index, the runtime's choice and the Leave value.
 */
#include "runtime/point_list.h"

#include <vector>

#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/message_box.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

namespace {

namespace key = platform::key;

// Results of a step besides an entry number: past the top or bottom of a column without
// wrap (the accept ends).
constexpr int kExitTop = -1;
// Both codes lie below 1, the lowest entry number, so a test such as j > 0 tells them from
// entries.
constexpr int kExitBottom = -2;

bool is_choosing(int k) {
  switch (k) {
    case key::kEnter:
    case key::kBackspace:
    case key::kPgUp:
    case key::kPgDn:
    case key::kIns:
    case key::kDel:
    case key::kCtrlPgUp:
    case key::kCtrlPgDn:
      return true;
    default:
      return key::is_character(k);
  }
}

// One visit to the field. n_ is the entry under the bar and under_ holds the attributes the bar
// covers there; the two must change together, which move_to() sees to.
class PointListRun {
 public:
  // At least one row and one entry, since the position arithmetic divides by rows_.
  explicit PointListRun(PointListField& p) : p_(p), rows_(std::max(p.rows, 1)), total_(std::max(p.entries(), 1)) {}

  Leave run() {
    rt().choice = 0;
    long long start = p_.index.get();
    n_ = (start < 1 || start > total_) ? 1 : static_cast<int>(start);
    if (entry_blank(p_, n_)) {
      n_ = first_filled();
      if (n_ == 0) return Leave::kSkipped;
    }
    show_bar();
    for (;;) {
      const int k = read_key();
      // Tested before the choosing keys, so an alerted Enter leaves with choice still 0 from the
      // start of run().
      if (is_alerted(k)) {
        p_.index.set(n_);
        return leave(Leave::kExit);
      }
      if (is_choosing(k)) {
        p_.index.set(n_);
        rt().choice = n_;
        return leave(Leave::kForwards);
      }
      switch (k) {
        case key::kEsc:
          return leave(Leave::kBackwards);
        case key::kHome:
          move_to(first_filled());
          break;
        case key::kEnd:
          move_to(last_filled());
          break;
        case key::kUp:
        case key::kDown:
        case key::kLeft:
        case key::kRight:
        case key::kTab:
        case key::kShiftTab: {
          const int j = repeat(k);
          if (j == kExitTop || j == kExitBottom) {
            // With 5 rows and the bar on entry 8, the column holds 6 to 10: the index becomes 6 at
            // the top and 10 at the bottom.
            p_.index.set(j == kExitTop ? column_top(n_) : column_top(n_) + rows_ - 1);
            return leave(Leave::kExit);
          }
          move_to(j);
          break;
        }
        default:
          beep();
      }
    }
  }

 private:
  // Rows and columns count from 0, entries from 1 down each column: with 5 rows, entry 8 is in row
  // 2 of column 1.
  int row_of(int n) const { return (n - 1) % rows_; }
  int column_top(int n) const { return n - row_of(n); }
  int columns() const { return total_ / rows_; }
  int col_of(int n) const { return (n - 1) / rows_; }

  // The wrap flag only decides Up past the top and Down past the bottom of a column; every
  // other move wraps either way.
  int step(int k, int n) const {
    switch (k) {
      case key::kUp:
        if (row_of(n) > 0) return n - 1;
        return p_.wrap ? n + rows_ - 1 : kExitTop;
      case key::kDown:
        if (row_of(n) < rows_ - 1) return n + 1;
        return p_.wrap ? n - rows_ + 1 : kExitBottom;
      case key::kLeft:
        // With 5 rows and 3 columns, Left from 2 goes to 2 + 10 = 12. In a single column the sum
        // is n itself, which effective_step() turns into Shift+Tab.
        return col_of(n) > 0 ? n - rows_ : n + rows_ * (columns() - 1);
      case key::kRight:
        return col_of(n) < columns() - 1 ? n + rows_ : n - rows_ * (columns() - 1);
      case key::kTab:
        return n < total_ ? n + 1 : 1;
      case key::kShiftTab:
        return n > 1 ? n - 1 : total_;
    }
    return n;
  }

  // A move that leaves the bar where it was becomes Shift+Tab (Up, Left) or Tab (Down,
  // Right).
  int effective_step(int k, int n) const {
    // An exit code differs from n and so passes through unchanged.
    const int j = step(k, n);
    if (j != n) return j;
    if (k == key::kUp || k == key::kLeft) return step(key::kShiftTab, n);
    if (k == key::kDown || k == key::kRight) return step(key::kTab, n);
    return j;
  }

  // The key's move from the bar, repeated while it lands on blank entries. Coming back to
  // the bar's entry, it stays there.
  int repeat(int k) const {
    int j = effective_step(k, n_);
    // Ends on a filled entry, an exit code or the bar's own entry; the guard bounds the walk in
    // any other case. With entry 3 blank, Down from 2 tries 3 and stops on 4.
    for (int guard = 0; j > 0 && j != n_ && entry_blank(p_, j) && guard <= total_; ++guard) j = effective_step(k, j);
    if (j > 0 && entry_blank(p_, j)) return n_;
    return j;
  }

  int first_filled() const {
    for (int j = 1; j <= total_; ++j)
      if (!entry_blank(p_, j)) return j;
    return 0;
  }

  int last_filled() const {
    for (int j = total_; j >= 1; --j)
      if (!entry_blank(p_, j)) return j;
    // With nothing filled this names the bar's entry, so move_to() does nothing; first_filled()
    // gives 0, which move_to() also ignores.
    return n_;
  }

  void show_bar() {
    platform::Screen& s = rt().screen;
    const int row = p_.entry_row(n_), col = p_.entry_col(n_);
    under_.clear();
    for (int i = 0; i < p_.bar_width; ++i) {
      under_.push_back(s.at(row, col + i).attr);
      s.put_attr(row, col + i, shown_attr(p_.bar_attr()));
    }
  }

  void hide_bar() {
    platform::Screen& s = rt().screen;
    const int row = p_.entry_row(n_), col = p_.entry_col(n_);
    // These attributes were read from the screen, so they go back without a second monochrome
    // mapping.
    for (size_t i = 0; i < under_.size(); ++i) s.put_attr(row, col + static_cast<int>(i), under_[i]);
    under_.clear();
  }

  void move_to(int j) {
    if (j == n_ || j < 1) return;
    // Must precede the change of n_, because hide_bar() works out its cells from it.
    hide_bar();
    n_ = j;
    show_bar();
  }

  Leave leave(Leave how) {
    hide_bar();
    return how;
  }

  PointListField& p_;
  const int rows_;
  const int total_;
  int n_ = 1;
  std::vector<uint8_t> under_;
};

}  // namespace

// Character 0 counts as blank like a space. A bar width of 0 makes every entry blank, and the
// field is then skipped.
bool entry_blank(const PointListField& p, int k) {
  const platform::Screen& s = rt().screen;
  for (int i = 0; i < p.bar_width; ++i) {
    const uint8_t ch = s.at(p.entry_row(k), p.entry_col(k) + i).ch;
    if (ch != ' ' && ch != 0) return false;
  }
  return true;
}

std::string entry_value_text(const PointListField& p, int k) {
  std::string out;
  // value_offset counts from the entry's first bar column, and the text has value_width
  // characters, blanks included.
  for (int i = 0; i < p.value_width; ++i)
    out.push_back(static_cast<char>(rt().screen.at(p.entry_row(k), p.entry_col(k) + p.value_offset + i).ch));
  return out;
}

long entry_value(const PointListField& p, int k) { return text_to_int(entry_value_text(p, k)); }

Leave run_point_list(PointListField& p) { return PointListRun(p).run(); }

}  // namespace kx::runtime
