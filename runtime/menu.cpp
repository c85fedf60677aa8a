/*
 * Runs a menu as a loop that reads a key, turns it into an item index and repaints the two items
 * affected. The movement helpers only compute indices; move_to alone changes the current item
 * during the loop, and advance keeps blank items out of its reach. Only the highlighted item is
 * painted on entry, so draw_menu_items has to have put the rest on the screen.
 */
#include "runtime/menu.h"

#include <cstdlib>
#include <functional>

#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/output.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

namespace {

namespace key = platform::key;

// Item indices count from 0 here, so -1 can stand for no item; CHOICE counts from 1.
constexpr int kNone = -1;

class MenuRun {
 public:
  explicit MenuRun(MenuField& m) : m_(m), n_(static_cast<int>(m.items.size())) {}

  Leave run() {
    // Cleared before anything can return, so that a skipped or abandoned menu does not keep an
    // earlier choice.
    rt().choice = 0;
    cur_ = start_item();
    if (cur_ == kNone) return Leave::kSkipped;
    draw(cur_, true);
    for (;;) {
      const int k = read_key();
      // Tested ahead of the switch, so an alerted Enter or Esc exits instead of choosing or going
      // back.
      if (is_alerted(k)) return leave(Leave::kExit);
      switch (k) {
        case key::kLeft:
          move_to(advance(cur_, [this](int i) { return side(i, -1); }));
          break;
        case key::kRight:
          move_to(advance(cur_, [this](int i) { return side(i, +1); }));
          break;
        case key::kUp:
          // Asked separately because advance returns cur_ both when no row lies above and when
          // only blank items do; the second case stays in the menu.
          if (vertical(cur_, -1) == kNone) return leave(Leave::kBackwards);
          move_to(advance(cur_, [this](int i) { return vertical(i, -1); }));
          break;
        case key::kDown:
          if (vertical(cur_, +1) == kNone) return m_.wrap ? choose(cur_) : leave(Leave::kForwards);
          move_to(advance(cur_, [this](int i) { return vertical(i, +1); }));
          break;
        case key::kTab:
          if (cur_ == n_ - 1 && !m_.wrap) return leave(Leave::kForwards);
          move_to(advance(cur_, [this](int i) { return next(i); }));
          break;
        case key::kShiftTab:
          if (cur_ == 0 && !m_.wrap) return leave(Leave::kBackwards);
          move_to(advance(cur_, [this](int i) { return previous(i); }));
          break;
        case key::kHome:
          move_to(blank(0) ? advance(0, [this](int i) { return i + 1 < n_ ? i + 1 : kNone; }) : 0);
          break;
        case key::kEnd:
          move_to(blank(n_ - 1) ? advance(n_ - 1, [](int i) { return i > 0 ? i - 1 : kNone; }) : n_ - 1);
          break;
        case key::kEnter:
          return choose(cur_);
        case key::kEsc:
          return leave(Leave::kBackwards);
        default: {
          const int found = find_letter(k);
          if (found == kNone) {
            beep();
            break;
          }
          move_to(found);
          if (m_.immediate) return choose(found);
        }
      }
    }
  }

 private:
  bool blank(int i) const { return is_blank(m_.items[static_cast<size_t>(i)].text); }
  const MenuItem& item(int i) const { return m_.items[static_cast<size_t>(i)]; }
  // A negative width counts as 0; cast directly to size_t it would become a huge length.
  size_t length() const { return static_cast<size_t>(std::max(m_.width, 0)); }

  int start_item() const {
    if (n_ == 0) return kNone;
    // A null variable is compared as blanks, so it can match a blank item; the search for a start
    // then goes on from there.
    const std::string var = pad(m_.variable ? *m_.variable : std::string(), length());
    int start = 0;
    for (int i = 0; i < n_; ++i) {
      if (pad(item(i).text, length()) == var) {
        start = i;
        break;
      }
    }
    if (!blank(start)) return start;
    const int j = advance(start, [this](int i) { return next(i); });
    // advance hands back its blank starting point when it finds nothing better, which here means
    // that no item can be highlighted.
    return blank(j) ? kNone : j;
  }

  void draw(int i, bool highlighted) const {
    draw_text(item(i).row, item(i).col, item(i).text, highlighted ? m_.highlight_attr : m_.attr);
  }

  void move_to(int i) {
    if (i == cur_) return;
    draw(cur_, false);
    cur_ = i;
    draw(cur_, true);
  }

  // Every exit after the first draw comes through here, so no highlight stays on the screen.
  Leave leave(Leave how) const {
    draw(cur_, false);
    return how;
  }

  Leave choose(int i) {
    move_to(i);
    if (m_.variable) *m_.variable = pad(item(i).text, length());
    rt().choice = i + 1;
    draw_text(m_.row, m_.col, pad(item(i).text, length()), m_.attr);
    return leave(Leave::kForwards);
  }

  // Repeats step from i while it lands on blank items; stays on i when the steps run out
  // or come back round.
  int advance(int i, const std::function<int(int)>& step) const {
    int j = step(i);
    // The guard is needed because steps can circle without meeting i again: of two items at the
    // same row and column, side returns only to the first.
    for (int guard = 0; j != kNone && j != i && blank(j) && guard < n_; ++guard) j = step(j);
    return (j == kNone || blank(j)) ? i : j;
  }

  int next(int i) const { return i + 1 < n_ ? i + 1 : 0; }
  int previous(int i) const { return i > 0 ? i - 1 : n_ - 1; }

  // The neighbour on the same row in direction dir (-1 left, +1 right); past the row's end,
  // the item at its other end.
  int side(int i, int dir) const {
    int best = kNone, far = kNone;
    for (int j = 0; j < n_; ++j) {
      if (j == i || item(j).row != item(i).row) continue;
      const int d = (item(j).col - item(i).col) * dir;
      if (d > 0 && (best == kNone || d < (item(best).col - item(i).col) * dir)) best = j;
      // The most negative distance is the far end: moving right from column 35 with items at 5 and
      // 20 gives -30 and -15, so column 5 wins.
      if (d < 0 && (far == kNone || d < (item(far).col - item(i).col) * dir)) far = j;
    }
    return best != kNone ? best : (far != kNone ? far : i);
  }

  // The nearest item on the nearest row above (dir -1) or below (+1), kNone when there is
  // no such row.
  int vertical(int i, int dir) const {
    int best = kNone;
    for (int j = 0; j < n_; ++j) {
      const int dr = (item(j).row - item(i).row) * dir;
      if (dr <= 0) continue;
      if (best == kNone) {
        best = j;
        continue;
      }
      const int best_dr = (item(best).row - item(i).row) * dir;
      // Row distance outranks column distance: going down from row 5, column 20, an item at row 6,
      // column 60 beats one at row 7, column 20. Full ties keep the earlier item.
      if (dr < best_dr ||
          (dr == best_dr && std::abs(item(j).col - item(i).col) < std::abs(item(best).col - item(i).col)))
        best = j;
    }
    return best;
  }

  int find_letter(int k) const {
    if (k < 1 || k > 255) return kNone;
    const uint8_t want = to_upper(static_cast<uint8_t>(k));
    // With 5 items and cur_ at 3 the order is 4, 0, 1, 2, 3, so repeating a letter cycles through
    // its items.
    for (int step = 1; step <= n_; ++step) {
      const int j = (cur_ + step) % n_;
      const std::string& t = item(j).text;
      if (!t.empty() && t[0] != ' ' && to_upper(static_cast<uint8_t>(t[0])) == want) return j;
    }
    return kNone;
  }

  MenuField& m_;
  const int n_;
  int cur_ = 0;
};

}  // namespace

void draw_menu_items(const MenuField& m) {
  for (const MenuItem& i : m.items) draw_text(i.row, i.col, i.text, m.attr);
}

Leave run_menu(MenuField& m) { return MenuRun(m).run(); }

}  // namespace kx::runtime
