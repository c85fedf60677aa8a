// The matching run on a kind that is not in the registry (tests/app/inverter_kind.h): both
// lists, the kind's own test, least currents, a looked-up and an entered model, and a table
// larger than one scan block checked model by model against the one-model tests.
#include "tests/app/inverter_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/match.h"

namespace kx::app::testing {
namespace {

using Entry = InverterKind::Entry;
using Request = InverterKind::Request;

struct Inverter {
  std::string model;
  int battery = 12;
  std::vector<Output> outs;
  std::string watts = "100";
  int outs_field = -1;  // OUTS as stored; -1: the number of outs
};

Entry entry_of(const Inverter& m, int32_t recno) {
  InverterRecord r;
  r.set_model(m.model);
  r.set_battery(m.battery);
  for (int i = 1; i <= kInverterOutputs; ++i) r.set_output(i, {' ', 0, 0});
  for (size_t i = 0; i < m.outs.size(); ++i) r.set_output(static_cast<int>(i) + 1, m.outs[i]);
  r.set_outs(m.outs_field >= 0 ? m.outs_field : static_cast<int>(m.outs.size()));
  r.set_rating_unit("A");
  r.set_waveform('S');
  r.set_watts(m.watts);
  return Entry(recno, r.bytes());
}

std::vector<Entry> table_of(const std::vector<Inverter>& models) {
  std::vector<Entry> t;
  for (size_t i = 0; i < models.size(); ++i) t.push_back(entry_of(models[i], static_cast<int32_t>(i) + 1));
  return t;
}

struct Listed {
  std::string model;
  std::vector<int> served_by;
  bool operator==(const Listed&) const = default;
};
void PrintTo(const Listed& l, std::ostream* os) {
  *os << l.model << " {";
  for (int s : l.served_by) *os << s << ' ';
  *os << '}';
}

std::vector<Listed> listed(const std::vector<Match>& list, const std::vector<Entry>& table, int count) {
  std::vector<Listed> out;
  for (const Match& m : list) {
    std::string model(table.at(static_cast<size_t>(m.entry - 1)).model());
    model.erase(model.find_last_not_of(' ') + 1);
    out.push_back({model, std::vector<int>(m.served_by.begin(), m.served_by.begin() + count)});
  }
  return out;
}

constexpr int64_t kAmp = 100000;  // a least current of 1 A, in 10 µA units

Request request(int battery, std::vector<WantOutput> want) {
  Request r;
  r.battery_volts = battery;
  r.want_count = static_cast<int>(want.size());
  for (size_t k = 0; k < want.size(); ++k) r.want_output[k] = want[k];
  return r;
}

const std::vector<Inverter> kCatalog = {
    {"A-1", 12, {{'+', 120, 1000}, {'+', 120, 300}}, "300"},
    {"B-2", 24, {{'+', 120, 2000}}, "100"},
    {"C-3", 12, {{'+', 120, 200}, {'+', 230, 100}, {'+', 120, 800}, {'-', 120, 100}}, "200"},
    {"D-4", 12, {{'+', 230, 300}}, "50"},
    {"E-5", 12, {{'+', 120, 100}}, "150"},
    // OUTS claims more than the record's four entries: counted as four.
    {"F-6", 12, {{'+', 120, 100}, {'+', 120, 100}, {'+', 120, 100}, {'+', 120, 100}}, "400", 9},
};

struct ListCase {
  const char* name;
  Request request;
  std::vector<Listed> exact, alternate;
};

TEST(InverterKind, MatchingGivesBothListsByTheKindsOwnRules) {
  const WantOutput p120{'+', 120}, p230{'+', 230};
  Request least = request(12, {p120, p120});
  least.least_current[0] = 5 * kAmp;
  Request too_much = request(12, {p120, p120});
  too_much.least_current = {9 * kAmp, 9 * kAmp};
  Request looked_up = request(12, {p120});
  looked_up.entered_model = "D-4";
  looked_up.looked_up = 4;
  Request entered = request(12, {p120});
  entered.entered_model = "E-5";
  const ListCase cases[] = {
      // B-2 runs from 24 V: the battery test keeps it out of a 12 V search.
      {"one output", request(12, {p120}), {{"E-5", {1}}}, {{"C-3", {1}}, {"A-1", {1}}, {"F-6", {1}}}},
      {"24 V battery", request(24, {p120}), {{"B-2", {1}}}, {}},
      {"two alike", request(12, {p120, p120}), {{"A-1", {1, 2}}}, {{"C-3", {1, 3}}, {"F-6", {1, 2}}}},
      {"four outputs", request(12, {p120, p230, p120, {'-', 120}}), {{"C-3", {1, 2, 3, 4}}}, {}},
      {"no such volts", request(12, {{'+', 48}}), {}, {}},
      // With a least current: a true assignment, C-3's 8 A output serving the first one.
      {"least current", least, {{"A-1", {1, 2}}}, {{"C-3", {3, 1}}}},
      {"least current unmet", too_much, {}, {}},
      // The looked-up model heads the exact list whatever it serves; an entered one is left
      // out of the scan.
      {"looked up", looked_up, {{"D-4", {0}}, {"E-5", {1}}}, {{"C-3", {1}}, {"A-1", {1}}, {"F-6", {1}}}},
      {"entered", entered, {}, {{"C-3", {1}}, {"A-1", {1}}, {"F-6", {1}}}},
  };
  const std::vector<Entry> table = table_of(kCatalog);
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MatchResult m = match<InverterKind>(c.request, table, Collation{});
    EXPECT_EQ(listed(m.exact, table, c.request.want_count), c.exact);
    EXPECT_EQ(listed(m.alternate, table, c.request.want_count), c.alternate);
  }
  EXPECT_EQ(outs_of(table[5]), kInverterOutputs);
  EXPECT_EQ(output_current(table[0], 1), 10 * kAmp);
  EXPECT_EQ(output_current(table[0], kInverterOutputs + 1), std::nullopt);
}

// A generated table of more than one scan block: every listed model, and no other, passes
// the one-model tests, in watts order (table order among equal watts).
TEST(InverterKind, ScanAgreesWithTheOneModelTestsOverManyBlocks) {
  std::vector<Inverter> models;
  uint32_t x = 12345;
  auto next = [&](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  constexpr int kVolts[] = {5, 12, 120, 230};
  for (int i = 0; i < 9000; ++i) {
    Inverter m;
    m.model = "M" + std::to_string(100000 + i);
    m.battery = next(2) ? 12 : 24;
    const int outs = 1 + static_cast<int>(next(kInverterOutputs));
    for (int k = 0; k < outs; ++k)
      m.outs.push_back({next(4) ? '+' : '-', kVolts[next(4)], static_cast<int64_t>(next(1000))});
    m.watts = std::to_string(next(500));
    models.push_back(m);
  }
  const std::vector<Entry> table = table_of(models);
  Request heavy = request(12, {{'+', 120}, {'+', 230}});
  heavy.least_current[1] = 4 * kAmp;
  for (const Request& r : {request(12, {{'+', 120}}), request(24, {{'+', 5}, {'+', 5}}),
                           request(12, {{'+', 120}, {'-', 12}, {'+', 230}, {'+', 5}}), heavy}) {
    const std::span<const WantOutput> want(r.want_output.data(), static_cast<size_t>(r.want_count));
    std::vector<Match> exact, alternate;
    for (size_t i = 0; i < table.size(); ++i) {
      const int outs = outs_of(table[i]);
      const Assignment a = assign_outputs(table[i], want, r.least_current, Collation{});
      if (outs < r.want_count || !InverterKind::accepts(table[i], r, Collation{}) || a.served != r.want_count) continue;
      (outs == r.want_count ? exact : alternate)
          .push_back({static_cast<int32_t>(i) + 1, static_cast<int32_t>(table[i].sort_watts()), a.served_by});
    }
    for (auto* list : {&exact, &alternate})
      std::stable_sort(list->begin(), list->end(), [](const Match& a, const Match& b) { return a.sort_watts < b.sort_watts; });
    const MatchResult m = match<InverterKind>(r, table, Collation{});
    ASSERT_FALSE(exact.empty() && alternate.empty());
    EXPECT_EQ(listed(m.exact, table, r.want_count), listed(exact, table, r.want_count));
    EXPECT_EQ(listed(m.alternate, table, r.want_count), listed(alternate, table, r.want_count));
  }
}

}  // namespace
}  // namespace kx::app::testing
