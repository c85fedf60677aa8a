/*
 * Places a topic's hot spots on the screen and finds the one that an arrow key or a typed letter
 * leads to. Building comes first and needs the topic already drawn, because attributes and blank
 * hot keys are resolved from screen cells. Linking then fills the neighbours in two passes, and
 * the lookups leave the list unchanged. Links are indexes into the vector, so reordering or
 * removing hot spots after linking breaks them.
 */
#include "help/hot_spots.h"

#include <cstdlib>

#include "platform/attributes.h"
#include "platform/backend.h"

namespace kx::help {

namespace {

constexpr uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// Text that is all blank yields a blank, which a typed blank then matches.
uint8_t first_non_blank(const platform::Screen& screen, int row, int col, int length) {
  for (int x = col; x < col + length; ++x) {
    uint8_t ch = screen.at(row, x).ch;
    if (ch != ' ') return ch;
  }
  return ' ';
}

// A's first or last column inside B's span, or B's span inside A's.
bool spans_overlap(const HotSpot& a, const HotSpot& b) {
  // Last columns are inclusive: column 10 with length 5 ends at 14, so a span starting at 14
  // overlaps and one starting at 15 does not.
  const int a_last = a.col + a.length - 1;
  const int b_last = b.col + b.length - 1;
  auto inside_b = [&](int x) { return x >= b.col && x <= b_last; };
  return inside_b(a.col) || inside_b(a_last) || (b.col >= a.col && b_last <= a_last);
}

// The running choice of one link: a candidate replaces the best only when it is strictly
// better, so among equals the first in record order stays.
struct Choice {
  std::optional<size_t> index;
  int key1 = 0, key2 = 0, key3 = 0;
  void offer(size_t i, int k1, int k2, int k3) {
    // Lower keys win, compared in order. The first offer is taken whatever its keys are, so
    // negative ones work too.
    if (!index || k1 < key1 || (k1 == key1 && (k2 < key2 || (k2 == key2 && k3 < key3)))) {
      index = i;
      key1 = k1;
      key2 = k2;
      key3 = k3;
    }
  }
};

// The nearest candidate by the weighted distance, taken only below 9999.
struct Nearest {
  std::optional<size_t> index;
  // The limit matters on a full screen: opposite corners of 80 by 25 are 76 * 76 + 79 * 79 = 12017
  // apart and do not qualify.
  int best = 9999;
  void offer(size_t i, int d) {
    if (d < best) {
      best = d;
      index = i;
    }
  }
};

// The result is a squared distance, good only for comparing. Integer division makes 1 row count as
// 3 columns and 5 rows as 16, so 1 row and 4 columns apart gives 9 + 16 = 25.
int weighted_distance(const HotSpot& a, const HotSpot& b) {
  const int q = (a.row - b.row) * 80 / 25;
  const int dx = a.col - b.col;
  return q * q + dx * dx;
}

void link_first_pass(std::vector<HotSpot>& spots, size_t ai) {
  HotSpot& a = spots[ai];
  Choice right, right_wrap, left, left_wrap, up, up_wrap, down, down_wrap;
  for (size_t bi = 0; bi < spots.size(); ++bi) {
    if (bi == ai) continue;
    const HotSpot& b = spots[bi];
    if (b.row == a.row) {
      // Nearest to the right, else the leftmost; nearest to the left, else the rightmost.
      const int d = b.col - a.col;
      if (d > 0) {
        right.offer(bi, d, 0, 0);
        // The negated distance makes the farthest candidate win: from column 10, hot spots at 20
        // and 60 offer -10 and -50, so left wraps to 60.
        left_wrap.offer(bi, -d, 0, 0);
      } else if (d < 0) {
        left.offer(bi, -d, 0, 0);
        right_wrap.offer(bi, d, 0, 0);
      }
    }
    if (spans_overlap(a, b)) {
      const int e = a.row - b.row;
      const int dc = std::abs(b.col - a.col);
      // Ties on the column distance: up prefers the one to the left, down the one to the right.
      const int left_first = b.col < a.col ? 0 : 1;
      const int right_first = b.col > a.col ? 0 : 1;
      if (e > 0) up.offer(bi, e, dc, left_first);
      // Here `e` is negative, so the lowest row on the screen wins: from row 5, rows 8 and 20
      // offer -3 and -15, and up wraps to row 20.
      if (e < 0) up_wrap.offer(bi, e, dc, left_first);
      if (e < 0) down.offer(bi, -e, dc, right_first);
      if (e > 0) down_wrap.offer(bi, -e, dc, right_first);
    }
  }
  a.right = right.index ? right.index : right_wrap.index;
  a.left = left.index ? left.index : left_wrap.index;
  a.up = up.index ? up.index : up_wrap.index;
  a.down = down.index ? down.index : down_wrap.index;
}

// Fills only the links the first pass left absent, so an overlapping or same-row neighbour is not
// replaced by a nearer one. Column spans no longer count here, only which side the first cell lies
// on.
void link_second_pass(std::vector<HotSpot>& spots, size_t ai) {
  HotSpot& a = spots[ai];
  if (a.up && a.down && a.left && a.right) return;
  Nearest up, down, left, right, any;
  for (size_t bi = 0; bi < spots.size(); ++bi) {
    if (bi == ai) continue;
    const HotSpot& b = spots[bi];
    const int d = weighted_distance(a, b);
    if (b.row < a.row) up.offer(bi, d);
    if (b.row > a.row) down.offer(bi, d);
    if (b.col < a.col) left.offer(bi, d);
    if (b.col > a.col) right.offer(bi, d);
    any.offer(bi, d);
  }
  if (!a.up) a.up = up.index;
  if (!a.down) a.down = down.index;
  if (!a.left) a.left = left.index;
  if (!a.right) a.right = right.index;
  // Left and right fall back to the nearest hot spot in any direction, then to the hot spot
  // itself. Up and down have no such fallback, and arrow_target deals with their absence.
  if (!a.left) a.left = any.index ? *any.index : ai;
  if (!a.right) a.right = any.index ? *any.index : ai;
}

const std::optional<size_t>& link(const HotSpot& s, Direction dir) {
  switch (dir) {
    case Direction::kUp: return s.up;
    case Direction::kDown: return s.down;
    case Direction::kLeft: return s.left;
    case Direction::kRight: return s.right;
  }
  return s.up;
}

Direction opposite(Direction dir) {
  switch (dir) {
    case Direction::kUp: return Direction::kDown;
    case Direction::kDown: return Direction::kUp;
    case Direction::kLeft: return Direction::kRight;
    case Direction::kRight: return Direction::kLeft;
  }
  return dir;
}

}  // namespace

std::vector<HotSpot> build_hot_spots(const std::vector<HotSpotRecord>& records, int top, int left,
                                     const platform::Screen& screen, uint8_t display_flags, HotKeyLetter letters) {
  std::vector<HotSpot> spots;
  spots.reserve(records.size());
  for (const HotSpotRecord& rec : records) {
    HotSpot s;
    // Both positions are 1-based, hence the minus one: record row 2 in a window at row 5 is screen
    // row 6.
    s.row = rec.row + top - 1;
    s.col = rec.col + left - 1;
    s.length = rec.length;
    s.key = rec.key;
    if (letters == HotKeyLetter::kResolved) {
      if (s.key == ' ') s.key = first_non_blank(screen, s.row, s.col, s.length);
      s.key = ascii_upper(s.key);
    }
    s.normal = screen.at(s.row, s.col).attr;
    uint8_t hl = (rec.highlight_mode & 0x01) ? rec.highlight_attr : derive_attr(s.normal, rec.highlight_mode);
    if (platform::mono_mapping(display_flags)) hl = platform::mono_map(hl);
    // Tested after the monochrome mapping, which can itself make the two attributes equal.
    if (hl == s.normal) hl = platform::swap_attr(s.normal);
    s.highlight = hl;
    s.target = rec.target;
    spots.push_back(std::move(s));
  }
  return spots;
}

void link_neighbours(std::vector<HotSpot>& spots) {
  for (size_t i = 0; i < spots.size(); ++i) link_first_pass(spots, i);
  for (size_t i = 0; i < spots.size(); ++i) link_second_pass(spots, i);
}

size_t arrow_target(const std::vector<HotSpot>& spots, size_t from, Direction dir) {
  // Covers an empty list as well, where no index is valid.
  if (from >= spots.size()) return from;
  if (const auto& next = link(spots[from], dir)) return *next;
  // Wrap to the far end: follow the opposite links until they run out, or until they
  // come round to a hot spot already passed.
  std::vector<bool> seen(spots.size(), false);
  size_t at = from;
  seen[at] = true;
  const Direction back = opposite(dir);
  // Up without a link follows the down links, for example. Those may wrap and form a circle, so
  // `seen` ends the walk before a hot spot is visited twice.
  while (const auto& next = link(spots[at], back)) {
    if (*next >= spots.size() || seen[*next]) break;
    at = *next;
    seen[at] = true;
  }
  return at;
}

std::optional<size_t> letter_target(const std::vector<HotSpot>& spots, size_t from, int typed) {
  // The range test must precede the cast, which would turn a code such as 321 into 65, the letter
  // A.
  if (spots.empty() || typed < 0 || typed > 255) return std::nullopt;
  const uint8_t letter = ascii_upper(static_cast<uint8_t>(typed));
  const size_t n = spots.size();
  // Steps run from 1 to n, so from index 2 of 4 the order is 3, 0, 1, 2.
  for (size_t step = 1; step <= n; ++step) {
    const size_t i = (from + step) % n;
    // Only the typed side is upper-cased here, so a key kept as stored in a-z is not matched.
    if (spots[i].key == letter) return i;
  }
  return std::nullopt;
}

}  // namespace kx::help
