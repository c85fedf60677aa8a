// The search's side of a catalog kind: what kxfind and the other front ends of the search
// need of a kind besides its app descriptor (app/catalog_kind.h). SearchKind<AcKind> and
// SearchKind<DcKind> extend the catalog kinds, as app/selector_kind.h extends them for the
// selector; the parameters, the lists, the filters, the sorting and the writers are written
// once over them and dispatch through app::with_kind.
//
// A kind's search descriptor holds: its own criterion (the parameter naming it, its
// refusals, how a looked-up model gives it, how a model failing it is told), the
// parameters of its own filters and its own sort keys with what they test, the cells its
// list rows show besides the common ones, its criterion in the JSON query, and what the
// models command shows of it.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog_kind.h"
#include "app/formats.h"
#include "platform/cp437.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "search/filters.h"
#include "search/refusal.h"
#include "search/request.h"
#include "search/shown_text.h"
#include "search/table.h"
#include "search/values.h"

namespace kx::search {

// The value a model sorts last by: no value, or a blank one.
inline constexpr int64_t kSortsLast = std::numeric_limits<int64_t>::max();

namespace kind_text {
// One byte of a record (a polarity, a technology letter), code page 437, as UTF-8.
inline std::string utf8_char(char cp437) { return platform::cp437_to_utf8(std::string_view(&cp437, 1)); }
inline std::string utf8(std::string_view cp437) { return platform::cp437_to_utf8(cp437); }
// A formatted cell, or the plain value when the selector's format would fill the cell
// with asterisks: nothing the catalog holds is cut.
inline std::string or_plain(const std::string& cell, int64_t value) {
  return cell.find('*') == std::string::npos ? cell : std::to_string(value);
}
// Hundredths of an inch as "1.5" is not written: "1.50", "12.05".
inline std::string hundredths_text(int64_t h) {
  const std::string frac = std::to_string(h % 100);
  std::string text = std::to_string(h / 100);
  text += frac.size() < 2 ? ".0" : ".";
  return text.append(frac);
}
// The Page column of a catalog that has one: the page, "NEW" for page 0.
inline void head_page(std::vector<TableCell>& head) { head.push_back({"Page"}); }
template <class Record>
void page_cell(const Record& r, std::vector<TableCell>& cells) {
  cells.push_back({r.page() == 0 ? "NEW" : or_plain(app::page_cell(r.page()), r.page())});
}
}  // namespace kind_text

template <class Kind>
struct SearchKind;

template <>
struct SearchKind<app::AcKind> : app::AcKind {
  // The criterion besides the outputs: the technology letter.
  static constexpr std::string_view kCriterion = "tech";
  static constexpr const char* kCriterionNeeded = "needs --tech S (Switcher) or --tech L (Linear)";
  static runtime::Status take_criterion(const std::string& value, Request& r) {
    const std::string v = lower(trim(value));
    if (v == "s" || v == "switcher") r.tech = 'S';
    else if (v == "l" || v == "linear") r.tech = 'L';
    else return refusal("--tech " + shown_text(value), "accepted: S or Switcher, L or Linear");
    return {};
  }
  static void take_criterion(Request& r, const Record& model) { r.tech = model.tech(); }
  // A model failing the kind's own test is told before a shortage of outputs.
  static constexpr bool kToldFirst = true;
  static std::string criterion_failure(const Entry& e, const Request& r) {
    const char t = static_cast<char>(e.image[app::AcRecord::kTech]);
    return std::string("technology ") + (t == ' ' ? std::string("blank") : kind_text::utf8_char(t)) + ", " +
           kind_text::utf8_char(r.tech) + " asked";
  }
  static void criterion_json(nlohmann::ordered_json& q, const Request& r) { q["tech"] = kind_text::utf8_char(r.tech); }
  // Above the lists of a looked-up model: nothing.
  static std::string list_heading(const Record&) { return {}; }

  // Its own filters and sort keys.
  static constexpr std::string_view kFilters[] = {"approvals", "max_size"};
  static constexpr SortKey kSortKeys[] = {SortKey::kSize};
  template <class Fail>
  static void check_filters(const Filters& f, const Record& r, Fail&& fail) {
    static constexpr std::string_view kMarks = "UCVT";
    const char marks[] = {r.mark_u(), r.mark_c(), r.mark_v(), r.mark_t()};
    for (char letter : f.approvals) {
      const size_t k = kMarks.find(letter);
      if (marks[k] != 'Y') fail(std::string("approval ") + letter + " not marked, " + f.approvals + " asked");
    }
    if (f.max_size) {
      using kind_text::hundredths_text;
      const int64_t size[] = {r.length_hundredths(), r.width_hundredths(), r.height_hundredths()};
      bool fits = true, blank = false;
      for (int k = 0; k < 3; ++k) {
        blank = blank || size[k] <= 0;
        fits = fits && size[k] <= (*f.max_size)[static_cast<size_t>(k)];
      }
      if (blank || !fits) {
        std::string asked;
        for (int k = 0; k < 3; ++k) asked += (k ? " x " : "") + hundredths_text((*f.max_size)[static_cast<size_t>(k)]);
        std::string has = blank ? "a blank dimension"
                                : hundredths_text(size[0]) + " x " + hundredths_text(size[1]) + " x " +
                                      hundredths_text(size[2]);
        fail("size " + has + ", at most " + asked + " asked");
      }
    }
  }
  // size: L x W x H, smallest first.
  static int64_t sort_value(SortKey, const Record& r) {
    const int64_t l = r.length_hundredths(), w = r.width_hundredths(), h = r.height_hundredths();
    return l <= 0 || w <= 0 || h <= 0 ? kSortsLast : l * w * h;
  }

  // The list table's cells of the kind: before the requested outputs none; after them (and
  // the alternates' output count) the marks and the page.
  static void head_before(std::vector<TableCell>&) {}
  static void cells_before(const Record&, std::vector<TableCell>&) {}
  static void head_after(std::vector<TableCell>& head) {
    head.push_back({"U C V T", true});
    kind_text::head_page(head);
  }
  static void cells_after(const Record& r, std::vector<TableCell>& cells) {
    cells.push_back({kind_text::utf8(app::mark_cell(r.mark_u()) + " " + app::mark_cell(r.mark_c()) + " " +
                                     app::mark_cell(r.mark_v()) + " " + app::mark_cell(r.mark_t())),
                     true});
    kind_text::page_cell(r, cells);
  }
  // The models command's Tech/Input cell: the technology letter.
  static std::string tech_or_input(const Record& r) { return kind_text::utf8_char(r.tech()); }
};

template <>
struct SearchKind<app::DcKind> : app::DcKind {
  // The criterion besides the outputs: the input voltage.
  static constexpr std::string_view kCriterion = "input";
  static constexpr const char* kCriterionNeeded = "needs --input VOLTS, the requested input voltage such as 24";
  static runtime::Status take_criterion(const std::string& value, Request& r) {
    int64_t tenths = 0;
    if (!scaled_decimal(trim(value), 3, 1, tenths))
      return refusal("--input " + shown_text(value),
                     "accepted: an input voltage from 0 to 999.9 with up to 1 decimal, such as 24");
    r.input_tenths = tenths;
    return {};
  }
  static void take_criterion(Request& r, const Record& model) { r.input_tenths = int64_t{model.input()} * 10; }
  // A model failing the kind's own test is told after a shortage of outputs.
  static constexpr bool kToldFirst = false;
  static std::string criterion_failure(const Entry& e, const Request& r) {
    const Record rec(e.image);
    const std::string range = runtime::trim_right(rec.input_range());
    const int64_t asked = r.input_tenths;
    const std::string asked_text = std::to_string(asked / 10) + (asked % 10 ? "." + std::to_string(asked % 10) : "");
    return "input " + std::to_string(rec.input()) + " V" +
           (range.empty() ? std::string(", no input range") : ", range " + platform::cp437_to_utf8(range)) + ": " +
           asked_text + " V asked";
  }
  static void criterion_json(nlohmann::ordered_json& q, const Request& r) {
    q["input"] = static_cast<double>(r.input_tenths) / 10.0;
  }
  // A looked-up model whose INPUT is 0 with an INPUT_RANGE: its lists search its own
  // input, 0 V, and so hold every range-only model with its outputs.
  static std::string list_heading(const Record& model) {
    const std::string range = runtime::trim_right(runtime::trim_left(model.input_range()));
    if (model.input() != 0 || range.empty()) return {};
    return platform::cp437_to_utf8(runtime::trim_right(model.model())) + " has INPUT 0 and INPUT_RANGE " +
           platform::cp437_to_utf8(range) + ": its lists search input 0 V, which every range-only model takes";
  }

  static constexpr std::string_view kFilters[] = {"min_efficiency", "regulated"};
  static constexpr SortKey kSortKeys[] = {SortKey::kEfficiency};
  template <class Fail>
  static void check_filters(const Filters& f, const Record& r, Fail&& fail) {
    if (f.min_efficiency) {
      const int eff = r.efficiency();
      if (eff == 0 || eff < *f.min_efficiency)
        fail("efficiency " + (eff == 0 ? std::string("blank") : std::to_string(eff)) + ", at least " +
             std::to_string(*f.min_efficiency) + " asked");
    }
    if (f.regulated && r.regulated() != 'Y') fail("not regulated, --regulated asked");
  }
  // efficiency: highest first.
  static int64_t sort_value(SortKey, const Record& r) { return r.efficiency() == 0 ? kSortsLast : -r.efficiency(); }

  // The list table's cells of the kind: the input before the requested outputs, the
  // efficiency, whether regulated and the page after them.
  static void head_before(std::vector<TableCell>& head) { head.push_back({"Input", true}); }
  static void cells_before(const Record& r, std::vector<TableCell>& cells) {
    cells.push_back({kind_text::utf8(app::dc_input_cell(r.input_range(), r.input())), true});
  }
  static void head_after(std::vector<TableCell>& head) {
    head.push_back({"%Eff"});
    head.push_back({"Regulated", true});
    kind_text::head_page(head);
  }
  static void cells_after(const Record& r, std::vector<TableCell>& cells) {
    cells.push_back({kind_text::or_plain(app::efficiency_cell(r.efficiency()), r.efficiency())});
    cells.push_back({runtime::trim_right(app::regulated_cell(r.regulated())), true});
    kind_text::page_cell(r, cells);
  }
  // The models command's Tech/Input cell: the input as the list shows it.
  static std::string tech_or_input(const Record& r) {
    std::string cell = app::dc_input_cell(r.input_range(), r.input());
    const size_t b = cell.find_first_not_of(' ');
    return platform::cp437_to_utf8(b == std::string::npos ? std::string() : runtime::trim_right(cell.substr(b)));
  }
};

// Runs f with the search descriptor of kind.
template <class F>
decltype(auto) with_search_kind(app::CatalogKind kind, F&& f) {
  return app::with_kind(kind, [&](auto k) -> decltype(auto) { return f(SearchKind<decltype(k)>{}); });
}

// Whether the kind's search descriptor offers the filter parameter, the sort key.
template <class Kind>
bool offers_filter(std::string_view parameter) {
  for (std::string_view p : SearchKind<Kind>::kFilters)
    if (p == parameter) return true;
  return false;
}
template <class Kind>
bool offers_sort(SortKey key) {
  for (SortKey k : SearchKind<Kind>::kSortKeys)
    if (k == key) return true;
  return false;
}

// The kind's facts by its enumerator, named as the descriptor names them: its word ("ac"),
// name ("AC/DC") and tag ("AC").
inline const char* kind_word(app::CatalogKind kind) {
  return app::with_kind(kind, [](auto k) { return decltype(k)::kWord; });
}
inline const char* kind_name(app::CatalogKind kind) {
  return app::with_kind(kind, [](auto k) { return decltype(k)::kName; });
}
inline const char* kind_tag(app::CatalogKind kind) {
  return app::with_kind(kind, [](auto k) { return decltype(k)::kTag; });
}

}  // namespace kx::search
