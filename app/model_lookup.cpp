#include "app/model_lookup.h"

#include <algorithm>
#include <string_view>

#include "app/paged_list.h"
#include "app/screens.h"
#include "app/selector_kind.h"
#include "platform/keys.h"
#include "runtime/accept.h"
#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/output.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/window.h"

namespace kx::app {

using runtime::rt;
namespace key = platform::key;

namespace {

template <class Entry>
void copy_to_buffer(storage::DataFile& file, const Entry& e) {
  std::ranges::copy(e.image, file.record().begin());
}

// FIND_MODEL over the kind's table and file.
template <class Kind>
void find_model_in(Session& s) {
  using Entry = typename Kind::Entry;
  auto& table = Kind::table(s);
  storage::DataFile& file = Kind::file(s);
  uint8_t& row = s.find_model_row;
  const NotFoundLayout screen = not_found_layout(row);
  runtime::Window w(screen.layout);
  PagedList page(kNotFoundRows);
  page.reset(table.count(), not_found_top(table.position(), table.count()));

  auto draw_row = [&](int r) {
    const int field = screen.model(r);
    w.erase_field(field);
    Entry e;
    if (!table.get(page.entry(r), e).ok()) return;
    copy_to_buffer(file, e);
    w.set_field(field, e.model());
  };
  auto fill_page = [&] {
    for (int r = 1; r <= kNotFoundRows; ++r) draw_row(r);
  };
  // Whether the page shows a model number the bar can stand on: an empty table, or a page
  // of blank numbers, leaves the point list nothing to choose.
  auto page_has_models = [&] {
    for (int r = 1; r <= kNotFoundRows; ++r) {
      Entry e;
      if (table.get(page.entry(r), e).ok() && !runtime::is_blank(e.model()))
        return true;
    }
    return false;
  };

  fill_page();
  runtime::hide_cursor();
  row = 1;
  for (;;) {
    // With nothing to choose the point list would be skipped and the accept end at once
    // with the last key again: go back to the number instead, as Esc does.
    if (!page_has_models()) {
      runtime::beep();
      rt().keycode = key::kEsc;
      return;
    }
    runtime::accept(w);
    const int k = rt().keycode;
    if (k == key::kEsc) return;
    if (w.current_field() != screen.list) continue;
    int r = row;
    if (const std::optional<PageRedraw> redraw = page.press(k, r)) {
      row = static_cast<uint8_t>(r);
      if (*redraw == PageRedraw::kPage) {
        fill_page();
      } else if (*redraw != PageRedraw::kNothing) {
        if (*redraw == PageRedraw::kScrollUp)
          runtime::scroll_up(screen.model_area);
        else
          runtime::scroll_down(screen.model_area);
        draw_row(row);
      }
      continue;
    }
    if (k == key::kEnter) {
      Entry e;
      if (!table.get(page.entry(row), e).ok()) continue;
      // A record that cannot be read ends the program through the file layer.
      if (runtime::Status st = file.get(e.recno); !st.ok()) runtime::raise_error(st.context, st.code);
      return;
    }
  }
}

// The criteria of the model on the table's current entry: the record goes into the kind's
// record buffer, the count and the outputs from its outputs, then the kind's own criterion.
template <class Kind>
void take_criteria(Session& s) {
  typename Kind::Entry e;
  auto& table = Kind::table(s);
  if (!table.get(table.position(), e).ok()) return;
  copy_to_buffer(Kind::file(s), e);
  const typename Kind::Record r(e.image);
  const int outs = std::clamp(r.outs(), 0, Kind::kOutputs);
  s.want_count = static_cast<uint8_t>(outs);
  Kind::take_criterion(s, r);
  for (int i = 1; i <= outs; ++i) {
    const Output o = r.output(i);
    s.want_output[static_cast<size_t>(i - 1)] = {o.polarity, o.volts};
  }
}

// Looks the entered number up; on failure runs FIND_MODEL. False when the user gave up
// there.
template <class Kind>
bool look_up(Session& s) {
  typename Kind::Entry e;
  // The table compares as the entry field stored the number: upper case, left-justified.
  if (Kind::table(s).get_by_key(std::string_view(s.entered_model), e).ok()) return true;
  find_model_in<Kind>(s);
  if (rt().keycode == key::kEsc) return false;
  const auto record = Kind::file(s).record();
  s.entered_model.assign(reinterpret_cast<const char*>(record.data()), kModelLength);
  return true;
}

}  // namespace

void find_model(Session& s) {
  with_selector_kind(s.type_choice, [&](auto kind) { find_model_in<decltype(kind)>(s); });
}

void get_model(Session& s) {
  const ModelLayout m = model_layout(s.entered_model);
  runtime::Window w(m.layout);
  w.set_field(m.type, s.want_type);
  for (;;) {
    runtime::accept(w, m.entry);
    if (runtime::is_blank(s.entered_model) || rt().keycode == key::kEsc) {
      s.entered_model = std::string(kModelLength, ' ');
      return;
    }
    const bool found = with_selector_kind(s.type_choice, [&](auto kind) {
      using Kind = decltype(kind);
      if (!look_up<Kind>(s)) return false;
      take_criteria<Kind>(s);
      return true;
    });
    if (found) return;
  }
}

}  // namespace kx::app
