// The search's side of the test-only inverter kind (tests/app/inverter_kind.h): its own
// criterion (the battery voltage) as a failing model is told and as the JSON query carries
// it, no filters or sort keys of its own (the shared ones, watts, model and current, serve
// it), and its cells in the list table: the battery before the requested outputs, the
// waveform after them (an inverter catalog has no page).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_kind.h"
#include "tests/app/inverter_kind.h"

namespace kx::search {

template <>
struct SearchKind<app::testing::InverterKind> : app::testing::InverterKind {
  static constexpr bool kToldFirst = true;
  static std::string criterion_failure(const Entry& e, const Request& r) {
    return "battery " + std::to_string(Record(e.image).battery()) + " V, " + std::to_string(r.battery_volts) +
           " V asked";
  }
  static void criterion_json(nlohmann::ordered_json& q, const Request& r) { q["battery"] = r.battery_volts; }

  static constexpr std::array<std::string_view, 0> kFilters{};
  static constexpr std::array<SortKey, 0> kSortKeys{};
  template <class Fail>
  static void check_filters(const Filters&, const Record&, Fail&&) {}
  static int64_t sort_value(SortKey, const Record&) { return 0; }

  static void head_before(std::vector<TableCell>& head) { head.push_back({"Battery"}); }
  static void cells_before(const Record& r, std::vector<TableCell>& cells) {
    cells.push_back({std::to_string(r.battery()) + " V"});
  }
  static void head_after(std::vector<TableCell>& head) { head.push_back({"Wave", true}); }
  static void cells_after(const Record& r, std::vector<TableCell>& cells) {
    const char w = static_cast<char>(r.bytes()[Record::kWaveform]);
    cells.push_back({w == 'S' ? "sine" : w == 'M' ? "modified" : kind_text::utf8_char(w), true});
  }
};

}  // namespace kx::search
