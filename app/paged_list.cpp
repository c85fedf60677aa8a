/*
 * Turns paging keys into a new top, a bar row and a redraw hint, and finds where the not-found
 * list opens by running a scratch list through the same clamping.
 */
#include "app/paged_list.h"

#include "platform/keys.h"

namespace kx::app {

namespace key = platform::key;

int64_t not_found_top(int64_t position, int64_t count) {
  PagedList page(kNotFoundRows);
  // Position is 1-based while top counts the entries above: of 100 entries, position 20 gives top
  // 19, and position 0 passes 100, clamped to 87.
  page.reset(count, position > 0 ? position - 1 : count);
  return page.top();
}

std::optional<PageRedraw> PagedList::press(int k, int& row) {
  switch (k) {
    case key::kPgUp:
      if (top_ == 0) {
        row = 1;
        return PageRedraw::kNothing;
      }
      // set_top clamps, so a short step is fine: top 5 goes to 0.
      set_top(top_ - rows_);
      return PageRedraw::kPage;
    case key::kCtrlPgUp:
      row = 1;
      if (top_ == 0) return PageRedraw::kNothing;
      top_ = 0;
      return PageRedraw::kPage;
    case key::kPgDn:
      if (top_ >= last_top()) {
        row = rows_;
        return PageRedraw::kNothing;
      }
      set_top(top_ + rows_);
      return PageRedraw::kPage;
    case key::kCtrlPgDn:
      row = rows_;
      if (top_ == last_top()) return PageRedraw::kNothing;
      top_ = last_top();
      return PageRedraw::kPage;
    case key::kDown:
      if (top_ >= last_top()) return PageRedraw::kNothing;
      ++top_;
      return PageRedraw::kScrollUp;
    case key::kUp:
      if (top_ == 0) return PageRedraw::kNothing;
      --top_;
      return PageRedraw::kScrollDown;
    default:
      return std::nullopt;
  }
}

}  // namespace kx::app
