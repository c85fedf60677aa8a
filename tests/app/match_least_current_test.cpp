// The matching with least currents: a true assignment of the model's outputs to the
// requested ones, ratings compared in amperes whatever the unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/match.h"
#include "tests/app/model_fixture.h"

namespace kx::app {
namespace {

using testing::AcModel;
using testing::DcModel;
using testing::Out;

constexpr int64_t kAmp = 100000;  // least currents are in 10 µA units

struct Want {
  char polarity;
  int volts;
  std::optional<int64_t> least;
};

AcKind::Request ac_request(const std::vector<Want>& want, char tech = 'S') {
  AcKind::Request r;
  r.tech = tech;
  r.want_count = static_cast<int>(want.size());
  r.entered_model = std::string(kModelLength, ' ');
  for (size_t k = 0; k < want.size(); ++k) {
    r.want_output[k] = {want[k].polarity, want[k].volts};
    r.least_current[k] = want[k].least;
  }
  return r;
}

// The listed models' numbers with, for each requested output, the output serving it.
std::vector<std::string> listed(const std::vector<Match>& list, const std::vector<AcEntry>& table, size_t count) {
  std::vector<std::string> out;
  for (const Match& m : list) {
    std::string s(table.at(static_cast<size_t>(m.entry - 1)).model());
    s = s.substr(0, s.find_last_not_of(' ') + 1);
    for (size_t k = 0; k < count; ++k) s += " " + std::to_string(m.served_by[k]);
    out.push_back(s);
  }
  return out;
}

struct Case {
  std::string name;
  std::vector<AcModel> table;
  std::vector<Want> want;
  std::vector<std::string> exact, alternate;
};

class LeastCurrentTest : public ::testing::TestWithParam<Case> {};

TEST_P(LeastCurrentTest, Lists) {
  const Case& c = GetParam();
  const auto table = testing::ac_entries(c.table);
  const MatchResult m = match<AcKind>(ac_request(c.want), table, Collation{});
  EXPECT_EQ(listed(m.exact, table, c.want.size()), c.exact);
  EXPECT_EQ(listed(m.alternate, table, c.want.size()), c.alternate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeastCurrentTest,
    ::testing::Values(
        // The first free +5 for +5@1A would be the 12 A output, leaving 2 A for +5@10A.
        Case{"AssignmentNotFirstFree",
             {{"A", {{'+', 5, 1200}, {'+', 5, 200}}}},
             {{'+', 5, 1 * kAmp}, {'+', 5, 10 * kAmp}},
             {"A 2 1"},
             {}},
        Case{"AssignmentInRequestOrder",
             {{"A", {{'+', 5, 1200}, {'+', 5, 200}}}},
             {{'+', 5, 10 * kAmp}, {'+', 5, 1 * kAmp}},
             {"A 1 2"},
             {}},
        Case{"TooWeakIsLeftOut",
             {{"A", {{'+', 5, 999}, {'+', 12, 500}}}, {"B", {{'+', 5, 1000}, {'+', 12, 500}}}},
             {{'+', 5, 10 * kAmp}, {'+', 12, std::nullopt}},
             {"B 1 2"},
             {}},
        // 500.00 mA is 0.5 A; the unit's letter case does not matter.
        Case{"MilliampsConverted",
             {{.model = "M1", .outs = {{'+', 5, 50000}}, .unit = "mA"},
              {.model = "M2", .outs = {{'+', 5, 49999}}, .unit = "MA"},
              {.model = "M3", .outs = {{'+', 5, 50}}, .unit = "a"}},
             {{'+', 5, kAmp / 2}},
             {"M1 1", "M3 1"},
             {}},
        // A unit that is neither A nor mA never meets a minimum, not even 0 A.
        Case{"OtherUnitNeverMeets",
             {{.model = "W1", .outs = {{'+', 5, 99999}}, .unit = "W"},
              {.model = "W2", .outs = {{'+', 5, 99999}}, .unit = ""}},
             {{'+', 5, 0}},
             {},
             {}},
        // Only the output with a minimum is held to one; the alternates are assigned too.
        Case{"AlternatesAssigned",
             {{"C", {{'+', 12, 100}, {'+', 5, 300}, {'+', 5, 50}}}},
             {{'+', 5, 1 * kAmp}, {'+', 12, std::nullopt}},
             {},
             {"C 2 1"}}),
    [](const auto& info) { return info.param.name; });

TEST(LeastCurrent, WithoutMinimumsTheOutputsAreTheSelectors) {
  // The same request with and without an unset minimum array: the selector's rule, the
  // first free output per requested output, gives the serving outputs.
  const auto table = testing::ac_entries({{"A", {{'+', 5, 1200}, {'+', 5, 200}}}});
  const MatchResult m = match<AcKind>(ac_request({{'+', 5, std::nullopt}, {'+', 5, std::nullopt}}), table, Collation{});
  EXPECT_EQ(listed(m.exact, table, 2), std::vector<std::string>{"A 1 2"});
}

TEST(LeastCurrent, DcModelsToo) {
  const auto table = testing::dc_entries({{.model = "D", .outs = {{'+', 12, 300}, {'+', 12, 100}}, .input = 24}});
  DcKind::Request r;
  r.input_tenths = 240;
  r.want_count = 2;
  r.entered_model = std::string(kModelLength, ' ');
  r.want_output[0] = {'+', 12};
  r.want_output[1] = {'+', 12};
  r.least_current[0] = kAmp;
  r.least_current[1] = 2 * kAmp;
  MatchResult m = match<DcKind>(r, table, Collation{});
  ASSERT_EQ(m.exact.size(), 1u);
  EXPECT_EQ(m.exact[0].served_by[0], 2);
  EXPECT_EQ(m.exact[0].served_by[1], 1);
  r.least_current[0] = 2 * kAmp;
  EXPECT_TRUE(match<DcKind>(r, table, Collation{}).exact.empty());
}

// Against a brute force over every way of giving distinct outputs to the requested ones,
// on random models: a model qualifies exactly when one of them meets every minimum, and
// the served outputs found are such a way.
TEST(LeastCurrent, AgreesWithBruteForce) {
  std::mt19937 rng(7);
  const int volts[] = {5, 12};
  for (int round = 0; round < 400; ++round) {
    const int outs = 1 + static_cast<int>(rng() % 5);
    AcModel model{"R", {}};
    for (int j = 0; j < outs; ++j)
      model.outs.push_back({rng() % 3 ? '+' : '-', volts[rng() % 2], static_cast<int64_t>(rng() % 400)});
    const int count = 1 + static_cast<int>(rng() % static_cast<unsigned>(outs));
    std::vector<Want> want;
    for (int k = 0; k < count; ++k) {
      std::optional<int64_t> least;
      if (rng() % 2) least = static_cast<int64_t>(rng() % 400) * 1000;  // hundredths of an A in 10 µA
      want.push_back({rng() % 3 ? '+' : '-', volts[rng() % 2], least});
    }
    auto meets = [&](int k, int j) {
      const Out& o = model.outs[static_cast<size_t>(j)];
      const Want& w = want[static_cast<size_t>(k)];
      return o.polarity == w.polarity && o.volts == w.volts && (!w.least || o.rating_hundredths * 1000 >= *w.least);
    };
    std::vector<int> perm(static_cast<size_t>(outs));
    for (int j = 0; j < outs; ++j) perm[static_cast<size_t>(j)] = j;
    bool possible = false;
    do {
      bool all = true;
      for (int k = 0; k < count && all; ++k) all = meets(k, perm[static_cast<size_t>(k)]);
      possible = possible || all;
    } while (!possible && std::next_permutation(perm.begin(), perm.end()));

    const auto table = testing::ac_entries({model});
    const MatchResult m = match<AcKind>(ac_request(want), table, Collation{});
    const std::vector<Match>& list = outs == count ? m.exact : m.alternate;
    ASSERT_EQ(list.size(), possible ? 1u : 0u) << "round " << round;
    if (!possible) continue;
    std::vector<bool> used(static_cast<size_t>(outs), false);
    for (int k = 0; k < count; ++k) {
      const int j = list[0].served_by[static_cast<size_t>(k)] - 1;
      ASSERT_GE(j, 0);
      EXPECT_FALSE(used[static_cast<size_t>(j)]) << "round " << round;
      used[static_cast<size_t>(j)] = true;
      EXPECT_TRUE(meets(k, j)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kx::app
