// A list shown a page at a time, as the result lists and the not-found list of model numbers
// show theirs: how many entries it has (LIST_COUNT), how many lie above the page (LIST_TOP),
// how many rows a page has, and what the paging keys do to them. It draws nothing: a key
// says what its caller must redraw.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kx::app {

// What a paging key leaves to redraw.
enum class PageRedraw {
  kNothing,     // the page stays (the bar may have moved)
  kPage,        // a new top: every row
  kScrollUp,    // the page moved one entry on: scroll the rows up, draw the bar's row
  kScrollDown,  // one entry back: scroll the rows down, draw the bar's row
};

class PagedList {
 public:
  explicit PagedList(int rows) : rows_(rows) {}

  int rows() const { return rows_; }
  int64_t count() const { return count_; }
  int64_t top() const { return top_; }
  // The top of the last page: the list's end on the page's last row, 0 for a list that fits.
  int64_t last_top() const { return std::max<int64_t>(count_ - rows_, 0); }
  // The rows of the page that show an entry (PAGE_FILL).
  int filled() const { return static_cast<int>(std::min<int64_t>(count_, rows_)); }
  // The entry number (1-based) on row r (1 to rows()).
  int64_t entry(int r) const { return top_ + r; }

  // A list of count entries from top, clamped so that the page is full where the list
  // allows (and never before the first entry).
  void reset(int64_t count, int64_t top = 0) {
    count_ = std::max<int64_t>(count, 0);
    set_top(top);
  }

  // A paging key (Up, Down, PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn) on the page with the bar on
  // row: the new top, the bar's row, and what to redraw. Up and Down move the page by one
  // entry (the point list ends its accept with them only at its first or last row); the
  // page keys move it by a page, or put the bar on the first or last row where the page
  // can go no further; the Ctrl keys go to the first or last page with the bar there.
  // Nothing for any other key.
  std::optional<PageRedraw> press(int key, int& row);

 private:
  void set_top(int64_t top) { top_ = std::clamp<int64_t>(top, 0, last_top()); }

  int rows_;
  int64_t count_ = 0;
  int64_t top_ = 0;
};

// The not-found list of model numbers: its rows, and its LIST_TOP for a table of count
// entries after a failed look-up that left the table's position at position (the first
// entry sorting after the typed number; 0 after every number), clamped so that the page is
// full where the table allows. A number after every catalog number opens the last page:
// that is where it would sort. (kxfind's not-found list is the same page.)
inline constexpr int kNotFoundRows = 13;
int64_t not_found_top(int64_t position, int64_t count);

}  // namespace kx::app
