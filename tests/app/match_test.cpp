#include "app/match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/model_fixture.h"

namespace kx::app {
namespace {

using testing::AcModel;
using testing::DcModel;
using testing::Out;

// A listed model as the test expects it: its number, and which model output serves each
// requested output.
struct Listed {
  std::string model;
  std::vector<int> served;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& l) {
  os << l.model << " [";
  for (int s : l.served) os << s << ' ';
  return os << ']';
}

template <class Entry>
std::vector<Listed> listed(const std::vector<Match>& list, const std::vector<Entry>& table, int count) {
  std::vector<Listed> out;
  for (const Match& m : list) {
    Listed l;
    std::string model(table.at(static_cast<size_t>(m.entry - 1)).model());
    l.model = model.substr(0, model.find_last_not_of(' ') + 1);
    for (int k = 0; k < count; ++k) l.served.push_back(m.served_by[static_cast<size_t>(k)]);
    out.push_back(l);
  }
  return out;
}

struct AcCase {
  std::string name;
  std::vector<AcModel> table;
  char tech;
  std::vector<WantOutput> outputs;
  std::string entered;
  int64_t looked_up;  // 0: none
  std::vector<Listed> exact, alternate;
};

class MatchAcTest : public ::testing::TestWithParam<AcCase> {};

TEST_P(MatchAcTest, Lists) {
  const AcCase& c = GetParam();
  const auto table = testing::ac_entries(c.table);
  AcKind::Request r;
  r.tech = c.tech;
  r.want_count = static_cast<int>(c.outputs.size());
  for (size_t i = 0; i < c.outputs.size(); ++i) r.want_output[i] = c.outputs[i];
  r.entered_model = c.entered;
  if (c.looked_up) r.looked_up = c.looked_up;
  const MatchResult m = match<AcKind>(r, table, Collation{});
  const int count = static_cast<int>(c.outputs.size());
  EXPECT_EQ(listed(m.exact, table, count), c.exact);
  EXPECT_EQ(listed(m.alternate, table, count), c.alternate);
}

const WantOutput p5{'+', 5}, p12{'+', 12}, m12{'-', 12}, p24{'+', 24};

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchAcTest,
    ::testing::Values(
        AcCase{"TwoFivesNeedTwoDistinctOutputs",
               {{"A", {{'+', 5}, {'+', 12}}}, {"B", {{'+', 5}, {'+', 5}}}, {"C", {{'+', 12}, {'+', 5}, {'+', 5}}}},
               'S', {p5, p5}, "", 0,
               {{"B", {1, 2}}},
               {{"C", {2, 3}}}},
        AcCase{"ExactAlternateAndFewer",
               {{"A", {{'+', 5}}}, {"B", {{'+', 12}, {'+', 5}}}, {"C", {{'+', 12}}}, {"D", {}}},
               'S', {p5}, "", 0,
               {{"A", {1}}},
               {{"B", {2}}}},
        AcCase{"EachRequestedOutputItsOwnServer",
               {{"A", {{'+', 12}, {'+', 5}, {'-', 12}}}, {"B", {{'-', 12}, {'+', 12}}}},
               'S', {p5, m12}, "", 0,
               {},
               {{"A", {2, 3}}}},
        AcCase{"PolarityCounts",
               {{"A", {{'+', 12}}}, {"B", {{'-', 12}}}},
               'S', {m12}, "", 0,
               {{"B", {1}}},
               {}},
        AcCase{"TechnologyLetter",
               {{"A", {{'+', 5}}, "100", 'S'}, {"B", {{'+', 5}}, "100", 'L'}, {"C", {{'+', 5}}, "100", ' '}},
               'L', {p5}, "", 0,
               {{"B", {1}}},
               {}},
        AcCase{"AscendingWattsEqualInTableOrder",
               {{"A", {{'+', 5}}, "100"}, {"B", {{'+', 5}}, "50"}, {"C", {{'+', 5}}, "100"}, {"D", {{'+', 5}}, " 50"},
                {"E", {{'+', 5}}, ""}, {"F", {{'+', 5}}, "12.9"}},
               'S', {p5}, "", 0,
               {{"E", {1}}, {"F", {1}}, {"B", {1}}, {"D", {1}}, {"A", {1}}, {"C", {1}}},
               {}},
        // A sign is not a digit: "-5" and "+5" are 0, listed with the blank watts in table order.
        AcCase{"SignedWattsAreZero",
               {{"A", {{'+', 5}}, "-5"}, {"B", {{'+', 5}}, ""}, {"C", {{'+', 5}}, "1"}, {"D", {{'+', 5}}, "+5"},
                {"E", {{'+', 5}}, " -99"}},
               'S', {p5}, "", 0,
               {{"A", {1}}, {"B", {1}}, {"D", {1}}, {"E", {1}}, {"C", {1}}},
               {}},
        // The looked-up model (entry 2) heads the exact list whatever its watts; another record
        // with the same number is left out, as is the looked-up entry itself.
        AcCase{"LookedUpModelFirstNotRepeated",
               {{"A", {{'+', 5}}, "50"}, {"B", {{'+', 5}}, "900"}, {"B", {{'+', 5}}, "1"}, {"C", {{'+', 5}}, "-5"},
                {"D", {{'+', 5}, {'+', 12}}, "7"}},
               'S', {p5}, "B", 2,
               {{"B", {1}}, {"C", {1}}, {"A", {1}}},
               {{"D", {1}}}},
        // A looked-up model whose technology or outputs do not match is still listed first.
        AcCase{"LookedUpModelListedWhateverItHolds",
               {{"A", {{'+', 24}}, "50", 'L'}, {"B", {{'+', 5}}, "10"}},
               'S', {p5}, "A", 1,
               {{"A", {0}}, {"B", {1}}},
               {}},
        // Its second requested output finds none: the row still shows that the third is served.
        AcCase{"LookedUpModelShowsEveryOutputItServes",
               {{"A", {{'+', 5}, {'-', 12}}, "50"}, {"B", {{'+', 5}, {'+', 12}, {'-', 12}}, "10"}},
               'S', {p5, p12, m12}, "A", 1,
               {{"A", {1, 0, 2}}, {"B", {1, 2, 3}}},
               {}},
        AcCase{"LookedUpEntryOutOfRangeAddsNothing",
               {{"A", {{'+', 5}}}},
               'S', {p5}, "Z", 7,
               {{"A", {1}}},
               {}},
        AcCase{"BlankEnteredModelSkipsOnlyBlankNumbers",
               {{"", {{'+', 5}}}, {"A", {{'+', 5}}}},
               'S', {p5}, "", 0,
               {{"A", {1}}},
               {}},
        // OUTS 1 with a +12 stored in entry 2: that entry is never compared.
        AcCase{"EntriesBeyondOutsNeverCompared",
               {{"A", {{'+', 5}, {'+', 12}}, "100", 'S', 1, "YNYN", "A", "", 250, 100, 75, 1}},
               'S', {p12}, "", 0,
               {},
               {}},
        // OUTS 9 in a record of five entries: only the five are looked at.
        AcCase{"OutsBeyondTheRecordCountsAsFive",
               {{"A", {{'+', 12}, {'+', 12}, {'+', 12}, {'+', 12}, {'+', 5}}, "100", 'S', 1, "YNYN", "A", "", 250, 100,
                 75, 9}},
               'S', {p5, p12, p12, p12, p12}, "", 0,
               {{"A", {5, 1, 2, 3, 4}}},
               {}},
        AcCase{"FiveOutputsAsked",
               {{"A", {{'+', 24}, {'+', 12}, {'-', 12}, {'+', 5}, {'+', 5}}}, {"B", {{'+', 5}, {'+', 5}, {'+', 5}, {'+', 5}, {'+', 5}}}},
               'S', {p5, p5, p12, m12, p24}, "", 0,
               {{"A", {4, 5, 2, 3, 1}}},
               {}}),
    [](const auto& info) { return info.param.name; });

struct DcCase {
  std::string name;
  std::vector<DcModel> table;
  int input;  // whole volts
  std::vector<WantOutput> outputs;
  std::string entered;
  int64_t looked_up;
  std::vector<std::string> exact, alternate;
};

class MatchDcTest : public ::testing::TestWithParam<DcCase> {};

TEST_P(MatchDcTest, Lists) {
  const DcCase& c = GetParam();
  const auto table = testing::dc_entries(c.table);
  DcKind::Request r;
  r.input_tenths = c.input * 10;
  r.want_count = static_cast<int>(c.outputs.size());
  for (size_t i = 0; i < c.outputs.size(); ++i) r.want_output[i] = c.outputs[i];
  r.entered_model = c.entered;
  if (c.looked_up) r.looked_up = c.looked_up;
  const MatchResult m = match<DcKind>(r, table, Collation{});
  auto names = [&](const std::vector<Match>& list) {
    std::vector<std::string> out;
    for (const Listed& l : listed(list, table, 0)) out.push_back(l.model);
    return out;
  };
  EXPECT_EQ(names(m.exact), c.exact);
  EXPECT_EQ(names(m.alternate), c.alternate);
}

DcModel dc(std::string model, int input, std::string range, std::vector<Out> outs = {{'+', 5}}, std::string watts = "100") {
  DcModel m;
  m.model = std::move(model);
  m.input = input;
  m.range = std::move(range);
  m.outs = std::move(outs);
  m.watts = std::move(watts);
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchDcTest,
    ::testing::Values(
        DcCase{"NominalOrRange",
               {dc("A", 24, "36-72"), dc("B", 12, "18-36"), dc("C", 48, "36-72"), dc("D", 12, "")},
               24, {p5}, "", 0, {"A", "B"}, {}},
        DcCase{"LowBoundIncluded", {dc("A", 12, "18-36"), dc("B", 12, "19-36")}, 18, {p5}, "", 0, {"A"}, {}},
        DcCase{"HighBoundIncluded", {dc("A", 12, "18-36"), dc("B", 12, "18-35")}, 36, {p5}, "", 0, {"A"}, {}},
        // All seven characters of the range are read: 100-200 is 100 to 200.
        DcCase{"SevenCharacterRange", {dc("A", 12, "100-200")}, 150, {p5}, "", 0, {"A"}, {}},
        DcCase{"SevenCharacterRangeTop", {dc("A", 12, "100-200")}, 200, {p5}, "", 0, {"A"}, {}},
        DcCase{"SevenCharacterRangeAbove", {dc("A", 12, "100-200")}, 201, {p5}, "", 0, {}, {}},
        // Bounds with a decimal are read in tenths: 4.5-18 takes 5 but not 4, 9.5-36 takes
        // 10 but not 9, 10.5-75 (all seven characters) takes 75 but not 10.
        DcCase{"DecimalLowBound", {dc("A", 0, "4.5-18"), dc("B", 0, "9.5-36"), dc("C", 0, "10.5-75")}, 5, {p5}, "", 0,
               {"A"}, {}},
        DcCase{"BelowADecimalLowBound", {dc("A", 0, "4.5-18"), dc("B", 0, "9.5-36"), dc("C", 0, "10.5-75")}, 4, {p5},
               "", 0, {}, {}},
        DcCase{"BetweenDecimalBounds", {dc("A", 0, "4.5-18"), dc("B", 0, "9.5-36"), dc("C", 0, "10.5-75")}, 10, {p5},
               "", 0, {"A", "B"}, {}},
        DcCase{"AboveADecimalLowBound", {dc("A", 0, "4.5-18"), dc("B", 0, "9.5-36"), dc("C", 0, "10.5-75")}, 75, {p5},
               "", 0, {"C"}, {}},
        DcCase{"RangeWithoutHyphen", {dc("A", 12, "24")}, 24, {p5}, "", 0, {}, {}},
        DcCase{"RangeWithBlanks", {dc("A", 12, " 9 - 18")}, 12, {p5}, "", 0, {"A"}, {}},
        DcCase{"OutputsAndCounts",
               {dc("A", 24, "", {{'+', 5}, {'-', 5}}, "30"), dc("B", 24, "", {{'+', 5}}, "20"),
                dc("C", 24, "", {{'-', 5}, {'+', 12}, {'+', 5}}, "10"), dc("D", 24, "", {{'+', 5}, {'+', 12}}, "5")},
               24, {p5, {'-', 5}}, "", 0, {"A"}, {"C"}},
        DcCase{"LookedUpModelFirst",
               {dc("A", 24, "", {{'+', 5}}, "5"), dc("B", 24, "", {{'+', 5}}, "500"), dc("C", 12, "18-36", {{'+', 5}}, "1")},
               24, {p5}, "B", 2, {"B", "C", "A"}, {}},
        DcCase{"NoTechnologyTest", {dc("A", 5, "")}, 5, {p5}, "", 0, {"A"}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(InputRange, ReadsBothBounds) {
  struct Case {
    std::string text;
    bool found;
    int64_t low, high;
  };
  const Case cases[] = {
      {"18-36  ", true, 180, 360}, {"100-200", true, 1000, 2000}, {"       ", false, 0, 0}, {"24     ", false, 0, 0},
      {" 9-18  ", true, 90, 180},  {"4.5-9  ", true, 45, 90},     {"-      ", true, 0, 0},  {"36-    ", true, 360, 0},
      {"4.55-10", true, 46, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = input_range(c.text);
    ASSERT_EQ(r.has_value(), c.found);
    if (!r) continue;
    EXPECT_EQ(r->low_tenths, c.low);
    EXPECT_EQ(r->high_tenths, c.high);
  }
}

TEST(SortWatts, WholeNumberTheTextBeginsWith) {
  EXPECT_EQ(sort_watts("150  "), 150);
  EXPECT_EQ(sort_watts("   75"), 75);
  EXPECT_EQ(sort_watts("     "), 0);
  EXPECT_EQ(sort_watts("12.5 "), 12);
  EXPECT_EQ(sort_watts("SWS  "), 0);
  EXPECT_EQ(sort_watts("-5   "), 0);
  EXPECT_EQ(sort_watts("  +12"), 0);
  EXPECT_EQ(sort_watts("5-12 "), 5);
  EXPECT_EQ(sort_watts("99999"), 99999);
  EXPECT_EQ(sort_watts(""), 0);
}

// A tool's account of a model: every requested output gets what it can, also after one
// that finds none.
TEST(AssignOutputs, GoesOnPastAnUnmetOutput) {
  const auto ac = testing::ac_entries({{"A", {{'+', 5, 100}, {'-', 12, 100}, {'+', 5, 900}}}});
  const WantOutput want[] = {p12, p5, m12, p5, p24};
  const Assignment a = assign_outputs(ac[0], want, {}, Collation{});
  EXPECT_EQ(a.served, 3);
  EXPECT_EQ(std::vector<int>(a.served_by.begin(), a.served_by.end()), (std::vector<int>{0, 1, 2, 3, 0}));
  // With least currents: the first +5 needs 5 A, which only output 3 carries.
  LeastCurrents least{};
  least[1] = 500000;
  const Assignment b = assign_outputs(ac[0], want, least, Collation{});
  EXPECT_EQ(b.served, 3);
  EXPECT_EQ(b.served_by[0], 0);
  EXPECT_EQ(b.served_by[1], 3);
  EXPECT_EQ(b.served_by[2], 2);
  EXPECT_EQ(b.served_by[3], 1);
  EXPECT_EQ(b.served_by[4], 0);
  const auto dcs = testing::dc_entries({dc("D", 24, "", {{'-', 5}, {'+', 12}})});
  const WantOutput dc_want[] = {p5, p12, {'-', 5}};
  const Assignment d = assign_outputs(dcs[0], dc_want, {}, Collation{});
  EXPECT_EQ(d.served, 2);
  EXPECT_EQ(d.served_by[0], 0);
  EXPECT_EQ(d.served_by[1], 2);
  EXPECT_EQ(d.served_by[2], 1);
}

// Many models with few distinct watts: the order stays stable across the whole list.
TEST(MatchOrder, LargeListStaysStable) {
  std::vector<AcModel> models;
  for (int i = 0; i < 5000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "M%05d", i);
    models.push_back({name, {{'+', 5}}, std::to_string((i * 7919) % 13)});
  }
  const auto table = testing::ac_entries(models);
  AcKind::Request r;
  r.tech = 'S';
  r.want_output[0] = p5;
  const MatchResult m = match<AcKind>(r, table, Collation{});
  ASSERT_EQ(m.exact.size(), models.size());
  for (size_t i = 1; i < m.exact.size(); ++i) {
    const Match &a = m.exact[i - 1], &b = m.exact[i];
    ASSERT_TRUE(a.sort_watts < b.sort_watts || (a.sort_watts == b.sort_watts && a.entry < b.entry)) << i;
  }
}

// The lists order by the SORT_WATTS each model's WATTS text gives, equal watts in table
// order, whether the scan compares outputs through keys or model by model (as it does
// where a least current is asked for), for both kinds.
TEST(MatchOrder, ByTheWattsEachTextGives) {
  // Each text twice, the two apart, in an order unlike the watts'; a model of one output in
  // the exact list, of two in the alternate one.
  const size_t n = testing::kWattsTexts.size();
  std::vector<std::string> texts;
  std::vector<std::vector<Out>> outs;
  for (size_t i = 0; i < 2 * n; ++i) {
    texts.push_back(testing::kWattsTexts[i * 7 % n]);
    outs.push_back(i / 3 % 2 ? std::vector<Out>{{'+', 5}, {'+', 12}} : std::vector<Out>{{'+', 5}});
  }
  using Rows = std::vector<std::pair<int32_t, int64_t>>;  // entry, watts
  Rows want_exact, want_alternate;
  for (size_t i = 0; i < texts.size(); ++i)
    (outs[i].size() == 1 ? want_exact : want_alternate)
        .emplace_back(static_cast<int32_t>(i + 1), sort_watts(texts[i].substr(0, 5)));
  for (Rows* rows : {&want_exact, &want_alternate})
    std::ranges::stable_sort(*rows, {}, &std::pair<int32_t, int64_t>::second);
  auto rows = [](const std::vector<Match>& list) {
    Rows out;
    for (const Match& m : list) out.emplace_back(m.entry, m.sort_watts);
    return out;
  };
  auto check = [&](const auto& request, const MatchResult& m) {
    SCOPED_TRACE(request.least_current[0] ? "least current" : "through keys");
    EXPECT_EQ(rows(m.exact), want_exact);
    EXPECT_EQ(rows(m.alternate), want_alternate);
  };

  std::vector<AcModel> ac;
  std::vector<DcModel> dc;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "M" + std::to_string(100 + i);
    ac.push_back({name, outs[i], texts[i]});
    DcModel d;
    d.model = name;
    d.outs = outs[i];
    d.watts = texts[i];
    dc.push_back(d);
  }
  const auto ac_table = testing::ac_entries(ac);
  const auto dc_table = testing::dc_entries(dc);
  for (bool least : {false, true}) {
    AcKind::Request a;
    a.tech = 'S';
    a.want_output[0] = p5;
    DcKind::Request d;
    d.input_tenths = 240;
    d.want_output[0] = p5;
    if (least) a.least_current[0] = d.least_current[0] = 1;
    check(a, match<AcKind>(a, ac_table, Collation{}));
    check(d, match<DcKind>(d, dc_table, Collation{}));
  }
}

// The collating table handed in decides what compares equal: technology letter, polarity and
// the entered model number; without one the bytes must be the same.
TEST(MatchCollation, ComparesThroughTheTableHandedIn) {
  runtime::Localisation loc;
  loc.collate = true;
  for (int c = 0; c < 256; ++c) loc.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  loc.collating['s'] = 'S';
  loc.collating['a'] = 'A';
  const Collation folded(loc);
  const auto table = testing::ac_entries({{"A1", {{'+', 5}}, "10", 'S'}, {"B1", {{'+', 5}}, "20", 's'}});
  AcKind::Request r;
  r.tech = 's';
  r.want_output[0] = p5;
  EXPECT_EQ(listed(match<AcKind>(r, table, Collation{}).exact, table, 1), (std::vector<Listed>{{"B1", {1}}}));
  EXPECT_EQ(listed(match<AcKind>(r, table, folded).exact, table, 1), (std::vector<Listed>{{"A1", {1}}, {"B1", {1}}}));
  // The entered number "a1" is A1 through the table, so the scan leaves A1 out.
  r.entered_model = "a1";
  EXPECT_EQ(listed(match<AcKind>(r, table, folded).exact, table, 1), (std::vector<Listed>{{"B1", {1}}}));
  EXPECT_TRUE(AcKind::accepts(table[0], r, folded));
  EXPECT_FALSE(AcKind::accepts(table[0], r, Collation{}));
  // Collation off in the tables: bytes compare as they are, whatever the table holds.
  loc.collate = false;
  EXPECT_FALSE(AcKind::accepts(table[0], r, Collation(loc)));
}

}  // namespace
}  // namespace kx::app
