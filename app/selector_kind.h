// The selector's side of a catalog kind: where the kind's table and file lie in the session,
// the question that narrows its search (the technology; the input voltage), its output
// voltage menu, the request its search makes from the answers, the criteria a looked-up
// model gives, and its result list (texts, the cells of a row as data) and detail view.
// SelectorKind<AcKind> and SelectorKind<DcKind> extend the catalog kinds (app/catalog_kind.h);
// the procedures are written once over them. This header describes; the procedures that run
// over it include it, and nothing it includes includes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/catalog_kind.h"
#include "app/formats.h"
#include "app/questions.h"
#include "app/result_screens.h"
#include "app/screens.h"
#include "app/session.h"
#include "app/voltage_lists.h"
#include "platform/screen.h"
#include "runtime/accept.h"

namespace kx::app {

// A cell of a list row: where it lies and its text from the record; no text: the cell of a
// requested output (the rating of the model output serving it), or after the requested ones,
// in the alternate list, the model's own output count.
template <class Record>
struct RowCell {
  ListColumn at;
  std::string (*text)(const Record&);
};

template <class Kind>
struct SelectorKind;

template <>
struct SelectorKind<AcKind> : AcKind {
  static AcTable& table(Session& s) { return s.ac_table; }
  static storage::DataFile& file(Session& s) { return s.ac_file; }

  // The question after the model number: the technology.
  static runtime::Accepted ask_criterion(Session& s) { return get_tech(s); }
  static constexpr const VoltageMenu& kOutputMenu = kAcOutputMenu;
  static uint8_t& output_list_entry(Session& s) { return s.ac_list_entry; }
  // Esc on an output's menu leaves the output as it was.
  static constexpr bool kStoresChoiceOnEsc = false;

  // The request's own criterion from the answers: the first letter of WANT_TECH.
  static Criterion criterion(const Session& s) { return {s.want_tech.empty() ? ' ' : s.want_tech[0]}; }
  // A looked-up model's own criterion: its technology letter.
  static void take_criterion(Session& s, const AcRecord& r) { s.want_tech[0] = r.tech(); }
  static void after_list(Session&, const Request&) {}

  static constexpr std::array<int, kOutputs> kHeadingCols{30, 37, 44, 51, 58};
  static constexpr ListLook kListLook{"AC/DC Models Found =", "Model Number    Watts", kHeadingCols, "U C V T  Page", 64};
  static constexpr const char* kOutsHeading = "Outs";
  static constexpr RowCell<AcRecord> kRowCells[] = {
      {{6, 15}, [](const AcRecord& r) { return r.model(); }},
      {{22, 5}, [](const AcRecord& r) { return watts_cell(r.watts()); }},
      {{28, 6}, nullptr},
      {{35, 6}, nullptr},
      {{42, 6}, nullptr},
      {{49, 6}, nullptr},
      {{56, 6}, nullptr},
      {{64, 1}, [](const AcRecord& r) { return mark_cell(r.mark_u()); }},
      {{66, 1}, [](const AcRecord& r) { return mark_cell(r.mark_c()); }},
      {{68, 1}, [](const AcRecord& r) { return mark_cell(r.mark_v()); }},
      {{70, 1}, [](const AcRecord& r) { return mark_cell(r.mark_t()); }},
      {{73, 3}, [](const AcRecord& r) { return page_cell(r.page()); }},
  };
  // The detail view of a listed model (its record and memo read; mark: its row in the
  // list): the memo page when there is a memo, the dimensions page, the handbook topic.
  static void detail(const AcRecord& rec, std::string_view memo, platform::Rect mark);
};

template <>
struct SelectorKind<DcKind> : DcKind {
  static DcTable& table(Session& s) { return s.dc_table; }
  static storage::DataFile& file(Session& s) { return s.dc_file; }

  // The question after the model number: the input voltage (kept in the record buffer).
  static runtime::Accepted ask_criterion(Session& s) { return in_volts(s); }
  static constexpr const VoltageMenu& kOutputMenu = kDcOutputMenu;
  static uint8_t& output_list_entry(Session& s) { return s.dc_list_entry; }
  // Esc on an output's menu stores the voltage under the bar all the same.
  static constexpr bool kStoresChoiceOnEsc = true;

  // The request's own criterion from the answers: the input voltage in the record buffer.
  static Criterion criterion(const Session& s) { return {int64_t{requested_input(s)} * 10}; }
  // A looked-up model's input voltage came with its record into the buffer: nothing more.
  static void take_criterion(Session&, const DcRecord&) {}
  // The rows drawn go through the record buffer: the requested input goes back there.
  static void after_list(Session& s, const Request& r) {
    set_requested_input(s, static_cast<int>(r.input_tenths / 10));
  }

  static constexpr std::array<int, kOutputs> kHeadingCols{38, 45, 52};
  static constexpr ListLook kListLook{"DC/DC Models found =", "Model Number    Watts  Input", kHeadingCols,
                                      "%Eff Regulated Page", 58};
  static constexpr const char* kOutsHeading = "outs";
  static constexpr RowCell<DcRecord> kRowCells[] = {
      {{6, 15}, [](const DcRecord& r) { return r.model(); }},
      {{22, 5}, [](const DcRecord& r) { return watts_cell(r.watts()); }},
      {{28, 7}, [](const DcRecord& r) { return dc_input_cell(r.input_range(), r.input()); }},
      {{36, 6}, nullptr},
      {{43, 6}, nullptr},
      {{50, 6}, nullptr},
      {{59, 2}, [](const DcRecord& r) { return efficiency_cell(r.efficiency()); }},
      {{66, 3}, [](const DcRecord& r) { return regulated_cell(r.regulated()); }},
      {{73, 3}, [](const DcRecord& r) { return page_cell(r.page()); }},
  };
  // The memo page when there is a memo, then the model's two information topics.
  static void detail(const DcRecord& rec, std::string_view memo, platform::Rect mark);
};

using AcSelector = SelectorKind<AcKind>;
using DcSelector = SelectorKind<DcKind>;

// Runs f with the selector's descriptor of kind (AcSelector{}, DcSelector{} ...); kNone, no
// kind chosen, is a logic error as in with_kind.
template <class F>
decltype(auto) with_selector_kind(CatalogKind kind, F&& f) {
  return with_kind(kind, [&](auto k) -> decltype(auto) { return f(SelectorKind<decltype(k)>{}); });
}

// f(SelectorKind<Kind>{}) for each kind of the registry, in its order.
template <class F>
void for_each_selector_kind(F&& f) {
  for_each_kind([&](auto k) { f(SelectorKind<decltype(k)>{}); });
}

// WANT_OUTPUT holds every kind's outputs.
static_assert([]<class... K>(KindList<K...>) { return ((K::kOutputs <= kWantOutputs) && ...); }(Kinds{}));

}  // namespace kx::app
