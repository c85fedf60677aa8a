/*
 * Runs a window's active fields in order until the user leaves them. run_fields() hands each one
 * to run_field(), and the Leave value returned decides whether to step on, step back or stop.
 * accept() gathers its result from the runtime and the window only after that loop has ended.
 */
#include "runtime/accept.h"

#include <vector>

#include "runtime/entry_field.h"
#include "runtime/keyboard.h"
#include "runtime/menu.h"
#include "runtime/point_list.h"
#include "runtime/runtime.h"

namespace kx::runtime {

Leave run_field(Field& field) {
  if (auto* m = std::get_if<MenuField>(&field)) return run_menu(*m);
  if (auto* p = std::get_if<PointListField>(&field)) return run_point_list(*p);
  if (auto* t = std::get_if<TextField>(&field)) return run_text_field(*t);
  if (auto* n = std::get_if<NumberField>(&field)) return run_number_field(*n);
  return Leave::kSkipped;
}

namespace {

void run_fields(Window& window, int first_field) {
  // Cleared first, so that an earlier accept's choice is not reported again.
  rt().choice = 0;
  std::vector<int> active;
  for (int k = 1; k <= window.field_count(); ++k)
    if (is_active(window.field(k))) active.push_back(k);
  window.set_current_field(0);
  if (active.empty()) return;

  const int last = static_cast<int>(active.size()) - 1;
  int i = 0;
  // first_field is a field number, not an index: with 2, 5 and 7 active, 5 starts at index 1, and
  // 3 at index 0.
  for (int j = 0; j <= last; ++j)
    if (active[static_cast<size_t>(j)] == first_field) i = j;
  bool backwards = false;
  // Passes over skipped fields end once every field has been skipped in a row.
  int skipped = 0;
  for (;;) {
    window.set_current_field(active[static_cast<size_t>(i)]);
    switch (run_field(window.field(active[static_cast<size_t>(i)]))) {
      case Leave::kExit:
        return;
      case Leave::kForwards:
        skipped = 0;
        backwards = false;
        if (i == last) return;
        ++i;
        break;
      case Leave::kBackwards:
        skipped = 0;
        backwards = true;
        if (i == 0) {
          beep();
          // The same field runs again; if it is now skipped, the walk goes forwards.
          backwards = false;
        } else {
          --i;
        }
        break;
      case Leave::kSkipped:
        // With three active fields last is 2, so the third skip in a row ends the loop.
        if (++skipped > last) return;
        if (backwards && i > 0) {
          --i;
        } else {
          // Back past the first field: the beep, then forwards again.
          if (backwards) beep();
          backwards = false;
          if (i == last) return;
          ++i;
        }
        break;
    }
  }
}

}  // namespace

Accepted accept(Window& window, int first_field) {
  run_fields(window, first_field);
  return {rt().keycode, rt().choice, window.current_field()};
}

}  // namespace kx::runtime
