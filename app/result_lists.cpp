#include "app/result_lists.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/formats.h"
#include "app/paged_list.h"
#include "app/result_screens.h"
#include "app/selector_kind.h"
#include "app/voltage_menus.h"
#include "help/infopop.h"
#include "platform/keys.h"
#include "runtime/accept.h"
#include "runtime/errors.h"
#include "runtime/keyboard.h"
#include "runtime/output.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/window.h"

namespace kx::app {

namespace {

namespace key = platform::key;
using runtime::Window;

constexpr const char* kDetailStatus = "Enter for more detail, Esc for previous screen";
constexpr const char* kAltStatus = "Enter for more detail, Esc for previous screen, F2 for alternate list";
constexpr const char* kExactStatus = "Enter for more detail, Esc for previous screen, F2 for exact match list";

void status_line(std::string_view text) { runtime::show_centred(25, 1, 80, text); }
void blank_status_line() { runtime::blank_area({25, 1, 1, 80}); }

// Waits for Enter or Esc, beeping at every other key.
int wait_enter_or_esc() {
  for (;;) {
    const int k = runtime::wait_key();
    if (k == key::kEnter || k == key::kEsc) return k;
    runtime::beep();
  }
}

// F2 is alerted while a list runs; the keys alerted before come back when it ends, so that
// F2 ends no accept of the screens that follow.
class ListAlerts {
 public:
  ListAlerts() : saved_(runtime::rt().alerted) { runtime::alert_keys(key::kF2, key::kF2); }
  ~ListAlerts() { runtime::rt().alerted = saved_; }
  ListAlerts(const ListAlerts&) = delete;
  ListAlerts& operator=(const ListAlerts&) = delete;

 private:
  std::vector<std::pair<int, int>> saved_;
};

// Reads a record with its memo for a detail view; a record that cannot be read ends the
// program with the run-time error of the read.
void read_record(storage::DataFile& file, int64_t recno) {
  const runtime::Status s = file.get(recno);
  if (!s.ok()) runtime::raise_error(s.context.empty() ? file.path() : s.context, s.code);
}

// Copies a table entry's IMAGE into a file's record buffer.
template <size_t N>
void load_buffer(storage::DataFile& file, const std::array<uint8_t, N>& image) {
  const std::span<uint8_t> buffer = file.record();
  std::memcpy(buffer.data(), image.data(), std::min(buffer.size(), image.size()));
}

// The memo text cut into the memo box's lines.
void show_memo(Window& w, const DetailScreen& d, std::string_view memo) {
  for (size_t i = 0; i < kMemoLines; ++i) {
    const size_t at = i * kMemoLineWidth;
    w.set_field(d.memo_first + static_cast<int>(i), at < memo.size() ? memo.substr(at, kMemoLineWidth) : std::string_view{});
  }
}

// Blanks the memo box in the window's colours.
void blank_memo_box() {
  runtime::set_colours(0x07, 0x01);
  runtime::blank_area(kMemoBox);
  runtime::default_colours();
}

// Marks or unmarks a list row while its detail view is open.
void mark_row(platform::Rect area, bool marked) {
  if (marked)
    runtime::set_colours(0x07, 0x00);
  else
    runtime::set_colours(0x00, 0x07);
  runtime::repaint_area(area);
  runtime::default_colours();
}

// The list and its key loop over the kind's descriptor: its look, its row cells and its
// detail view.
template <class Kind>
class ResultList {
 public:
  using Record = typename Kind::Record;
  explicit ResultList(Session& s) : s_(s) {}

  // Opens the list (bound to ROW) and runs it until the user leaves.
  void run();

 private:
  // LIST_MODE: which list is shown.
  enum class ListMode : uint8_t { kExact = 1, kAlternate = 2 };

  static constexpr int kMaxOutputs = Kind::kOutputs;

  const std::vector<Match>& shown() const { return mode_ == ListMode::kExact ? s_.exact_table : s_.alt_table; }
  const Match& under_row() const { return shown()[static_cast<size_t>(page_.entry(row_) - 1)]; }
  const typename Kind::Entry& entry(const Match& m) const {
    return Kind::table(s_).view()[static_cast<size_t>(m.entry - 1)];
  }
  int want_count() const { return std::min<int>(s_.want_count, kMaxOutputs); }
  // Whether the row's alternate-list column shows the model's own output count.
  bool shows_outs() const {
    return mode_ == ListMode::kAlternate && !s_.alt_table.empty() && want_count() < kMaxOutputs;
  }
  void set_cell(int c, std::string_view text) { window_->set_field(screen_.cell(row_, c), text); }

  void show(ListMode mode) {
    mode_ = mode;
    page_.reset(static_cast<int64_t>(shown().size()));
  }
  void fill_page();
  void draw_row() {
    window_->erase_fields(screen_.row_first(row_), screen_.row_last(row_));
    draw_cells(under_row());
  }
  void draw_cells(const Match& m);
  void detail(const Match& m);
  void show_count() { window_->set_field(screen_.count_field, count_cell(page_.count())); }
  void switch_list();
  void empty_lists() {
    s_.exact_table.clear();
    s_.alt_table.clear();
  }

  Session& s_;
  ListScreen screen_;
  std::optional<Window> window_;
  uint8_t row_ = 1;  // ROW
  int first_output_cell_ = 0;
  ListMode mode_ = ListMode::kExact;
  PagedList page_{kListRows};
};

template <class Kind>
void ResultList<Kind>::run() {
  std::vector<ListColumn> columns;
  for (const auto& c : Kind::kRowCells) columns.push_back(c.at);
  while (Kind::kRowCells[first_output_cell_].text) ++first_output_cell_;
  screen_ = list_screen(row_, Kind::kListLook, columns);
  row_ = 1;
  window_.emplace(screen_.layout);
  for (int k = 1; k <= want_count(); ++k)
    window_->set_field(screen_.heading_fields[static_cast<size_t>(k - 1)],
                       heading_cell(s_.want_output[static_cast<size_t>(k - 1)]));
  runtime::hide_cursor();

  show(s_.exact_table.empty() ? ListMode::kAlternate : ListMode::kExact);
  fill_page();
  show_count();
  if (page_.count() == 0) {
    status_line(s_.continue_text);
    runtime::wait_key();
    blank_status_line();
    empty_lists();
    return;
  }

  ListAlerts alerts;
  for (;;) {
    if (mode_ == ListMode::kExact && !s_.alt_table.empty())
      status_line(kAltStatus);
    else if (mode_ == ListMode::kAlternate && !s_.exact_table.empty())
      status_line(kExactStatus);
    else
      status_line(kDetailStatus);
    if (want_count() < kMaxOutputs)
      window_->set_field(screen_.heading_fields[static_cast<size_t>(want_count())],
                         mode_ == ListMode::kExact ? "    " : Kind::kOutsHeading);

    runtime::accept(*window_);
    const int k = runtime::rt().keycode;
    int row = row_;
    if (const std::optional<PageRedraw> redraw = page_.press(k, row)) {
      row_ = static_cast<uint8_t>(row);
      if (*redraw == PageRedraw::kPage) {
        fill_page();
      } else if (*redraw != PageRedraw::kNothing) {
        if (*redraw == PageRedraw::kScrollUp)
          runtime::scroll_up(kListScrollArea);
        else
          runtime::scroll_down(kListScrollArea);
        draw_row();
      }
      continue;
    }
    switch (k) {
      case key::kF2:
        switch_list();
        break;
      case key::kEnter:
        detail(under_row());
        break;
      case key::kEsc:
      case key::kCtrlEsc:
        blank_status_line();
        empty_lists();
        return;
      default:
        runtime::beep();
    }
  }
}

// F2: the other list when it has entries, from its first page.
template <class Kind>
void ResultList<Kind>::switch_list() {
  if (mode_ == ListMode::kExact && !s_.alt_table.empty())
    show(ListMode::kAlternate);
  else if (mode_ == ListMode::kAlternate && !s_.exact_table.empty())
    show(ListMode::kExact);
  else
    page_.reset(page_.count());
  show_count();
  row_ = 1;
  fill_page();
}

template <class Kind>
void ResultList<Kind>::fill_page() {
  const uint8_t remembered = row_;
  const int filled = page_.filled();
  for (row_ = 1; row_ <= filled; ++row_) draw_row();
  if (filled < kListRows) window_->erase_fields(screen_.row_first(filled + 1), screen_.row_last(kListRows));
  row_ = remembered;
}

// The row's cells from the record, as the kind lists them; the requested outputs' cells show
// the rating of the output serving each.
template <class Kind>
void ResultList<Kind>::draw_cells(const Match& m) {
  const auto& e = entry(m);
  load_buffer(Kind::file(s_), e.image);
  const Record rec(e.image);
  for (size_t c = 0; c < std::size(Kind::kRowCells); ++c)
    if (Kind::kRowCells[c].text) set_cell(static_cast<int>(c), Kind::kRowCells[c].text(rec));
  if (shows_outs()) set_cell(first_output_cell_ + want_count(), outs_cell(rec.outs()));
  for (int k = 0; k < want_count(); ++k)
    if (const int j = m.served_by[static_cast<size_t>(k)])
      set_cell(first_output_cell_ + k, rating_cell(rec.output(j).rating_hundredths, rec.rating_unit()));
}

// Enter on a row: its record and memo read afresh, then the kind's detail view.
template <class Kind>
void ResultList<Kind>::detail(const Match& m) {
  status_line(kDetailStatus);
  storage::DataFile& file = Kind::file(s_);
  read_record(file, entry(m).recno);
  const Record rec(file.record());
  const std::string memo(file.memo_text());
  Kind::detail(rec, memo, screen_.mark_area(row_));
}

// The looked-up model's entry: the table's current position when a number was entered.
std::optional<int64_t> looked_up(const std::string& entered, long position) {
  if (runtime::is_blank(entered) || position < 1) return std::nullopt;
  return position;
}

// FIND_AC / FIND_DC: the request from the answers, the matching, the list.
template <class Kind>
void search(Session& s) {
  typename Kind::Request r;
  static_cast<typename Kind::Criterion&>(r) = Kind::criterion(s);
  r.want_count = s.want_count;
  std::copy_n(s.want_output.begin(), Kind::kOutputs, r.want_output.begin());
  r.entered_model = s.entered_model;
  r.looked_up = looked_up(s.entered_model, Kind::table(s).position());
  // What the list leaves in the kind's record buffer is put right on every way out.
  struct AfterList {
    Session& s;
    const typename Kind::Request& r;
    ~AfterList() { Kind::after_list(s, r); }
  } after{s, r};
  s.exact_table.clear();
  s.alt_table.clear();
  MatchResult m = match<Kind>(r, Kind::table(s).view(), Collation(runtime::localisation()));
  s.exact_table = std::move(m.exact);
  s.alt_table = std::move(m.alternate);
  ResultList<Kind>(s).run();
}

}  // namespace

void AcSelector::detail(const AcRecord& rec, std::string_view memo, platform::Rect mark) {
  const bool has_memo = !runtime::is_blank(memo);
  const int64_t page = handbook_page(rec.handbook());

  mark_row(mark, true);
  {
    const DetailScreen d = ac_detail_screen();
    Window w(d.layout);
    enum class Page { kMemo, kDimensions, kClose } at = has_memo ? Page::kMemo : Page::kDimensions;
    while (at != Page::kClose) {
      if (at == Page::kMemo) {
        show_memo(w, d, memo);
        if (wait_enter_or_esc() == key::kEsc) break;
        blank_memo_box();
      }
      const char* labels[3] = {"Length", "Width", "Height"};
      const int64_t values[3] = {rec.length_hundredths(), rec.width_hundredths(), rec.height_hundredths()};
      for (int i = 0; i < 3; ++i) {
        w.set_field(d.labels[i], labels[i]);
        w.set_field(d.units[i], "in.");
        w.set_field(d.values[i], dimension_cell(values[i]));
      }
      if (page > 0) {
        w.set_field(d.refer, "Refer to page ");
        w.set_field(d.handbook, handbook_page_cell(page));
        w.set_field(d.handbook_tail, " in the engineering handbook");
      }
      for (;;) {
        const int k = wait_enter_or_esc();
        if (k == key::kEsc || page > 0) {
          blank_memo_box();
          at = has_memo ? Page::kMemo : Page::kClose;
          break;
        }
        if (help::dspinfo(rec.handbook(), 1, 1, 1) == 0) {
          at = Page::kClose;
          break;
        }
        runtime::show(25, 1, rec.model());
        const int after = wait_enter_or_esc();
        help::rstinfo();
        if (after == key::kEsc) {
          at = Page::kClose;
          break;
        }
      }
    }
  }
  mark_row(mark, false);
}

void DcSelector::detail(const DcRecord& rec, std::string_view memo, platform::Rect mark) {
  const bool has_memo = !runtime::is_blank(memo);

  std::optional<Window> memo_window;
  const DetailScreen d = dc_memo_screen();
  if (has_memo) {
    mark_row(mark, true);
    memo_window.emplace(d.layout);
    show_memo(*memo_window, d, memo);
  }
  auto close = [&] {
    if (memo_window) {
      memo_window.reset();
      mark_row(mark, false);
    }
  };

  for (;;) {
    // The memo page.
    if (has_memo && wait_enter_or_esc() == key::kEsc) return close();
    // The first topic, and from there the second.
    std::optional<Window> backdrop(info_backdrop());
    for (;;) {
      if (help::dspinfo(rec.info1(), 1, 1, 1) == 0) {
        backdrop.reset();
        return close();
      }
      runtime::show(25, 1, rec.model());
      bool second_shown = false;
      while (!second_shown) {
        const int k = runtime::wait_key();
        if (k == key::kEsc) break;
        if (k != key::kEnter) {
          runtime::beep();
          continue;
        }
        if (help::dspinfo(rec.info2(), 1, 1, 1) == 0) continue;
        second_shown = true;
      }
      if (!second_shown) {
        // Esc on the first topic: back to the memo page, or to the list.
        backdrop.reset();
        if (has_memo) break;
        return close();
      }
      runtime::show(25, 1, rec.model());
      if (wait_enter_or_esc() == key::kEnter) {
        backdrop.reset();
        return close();
      }
      // Esc on the second topic: the first again.
    }
  }
}

void find(Session& s) {
  with_selector_kind(s.type_choice, [&](auto kind) { search<decltype(kind)>(s); });
}
void find_ac(Session& s) { search<AcSelector>(s); }
void find_dc(Session& s) { search<DcSelector>(s); }

}  // namespace kx::app
