// --sort on small catalogs: each key with ties kept in the selector's order, blanks and
// unknown units last, each list sorted on its own, before --limit and --why-not's position;
// --all-outputs in the three output forms.
#include "search/sorting.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/kxfind_fixture.h"

namespace kx::search {
namespace {

using namespace kx::search::testing;
using nlohmann::json;

// +5 supplies; the selector's order (watts, then number, then record) is
// S-MA (5), S-C (10), S-A (15), S-A (20), S-B (20), S-X (30); T-1 and T-2 have two outputs.
// The two S-A are told apart by their page: 1 for the 15 W one, 2 for the 20 W one.
const std::vector<AcModel>& ac_models() {
  static const std::vector<AcModel> m = {
      {.model = "S-A", .outs = {{'+', 5, 500}}, .watts = "20", .page = 2, .length = 200, .width = 100, .height = 100},
      {.model = "S-X", .outs = {{'+', 5, 300}}, .watts = "30", .unit = "X", .length = 50, .width = 50, .height = 50},
      {.model = "S-B", .outs = {{'+', 5, 300}}, .watts = "20", .length = 100, .width = 100, .height = 100},
      {.model = "S-MA", .outs = {{'+', 5, 50000}}, .watts = "5", .unit = "mA", .height = 0},
      {.model = "S-C", .outs = {{'+', 5, 300}}, .watts = "10", .length = 100, .width = 100, .height = 100},
      {.model = "S-A", .outs = {{'+', 5, 100}}, .watts = "15", .page = 1, .length = 150, .width = 100, .height = 100},
      {.model = "T-1", .outs = {{'+', 5, 100}, {'+', 12, 100}}, .watts = "1", .length = 900},
      {.model = "T-2", .outs = {{'+', 12, 100}, {'+', 5, 900}, {'-', 12, 50}}, .watts = "2", .length = 100},
  };
  return m;
}

// +12 supplies for 24 V in watts order: D-E80B (4), D-E0 (5), D-E79, D-E80, D-E100, D-E90.
const std::vector<DcModel>& dc_models() {
  static const std::vector<DcModel> m = {
      {.model = "D-E0", .outs = {{'+', 12, 100}}, .watts = "5", .efficiency = 0},
      {.model = "D-E79", .outs = {{'+', 12, 100}}, .watts = "6", .efficiency = 79},
      {.model = "D-E80", .outs = {{'+', 12, 100}}, .watts = "7", .efficiency = 80},
      {.model = "D-E100", .outs = {{'+', 12, 100}}, .watts = "8", .efficiency = 100},
      {.model = "D-E90", .outs = {{'+', 12, 100}}, .watts = "9", .efficiency = 90},
      {.model = "D-E80B", .outs = {{'+', 12, 100}}, .watts = "4", .efficiency = 80},
  };
  return m;
}

class KxfindSortTest : public CatalogSuite<KxfindSortTest> {
 public:
  static void write_catalogs(const fs::path& dir) {
    write_catalog(dir, ac_models());
    write_catalog(dir, dc_models());
  }
};

// A listed model with what tells equal numbers apart: "S-A/1" is the S-A of page 1.
struct SortCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> exact, alternate;
};

class KxfindSortCases : public KxfindSortTest, public ::testing::WithParamInterface<SortCase> {};

// MODEL, with "/PAGE" for S-A, of each list of a JSON document.
ListedModels paged(const std::string& text) {
  ListedModels l;
  const json doc = json::parse(text);
  for (const char* name : {"exact", "alternate"}) {
    std::vector<std::string>& list = std::string(name) == "exact" ? l.exact : l.alternate;
    for (const json& m : doc.at(name)) {
      std::string model = m.at("MODEL");
      if (model == "S-A") model += "/" + std::to_string(m.at("PAGE").get<int>());
      list.push_back(model);
    }
  }
  return l;
}

TEST_P(KxfindSortCases, EachListOnItsOwnTiesInTheSelectorsOrder) {
  const SortCase& c = GetParam();
  std::vector<std::string> args = c.args;
  const Result table = kxfind(args);
  args.insert(args.end(), {"--format", "json"});
  const Result js = kxfind(args);
  ASSERT_EQ(js.status, kListed) << js.err;
  const ListedModels want{c.exact, c.alternate};
  EXPECT_EQ(paged(js.out), want);
  // The table and CSV list the same numbers in the same order.
  ListedModels numbers = want;
  for (auto* list : {&numbers.exact, &numbers.alternate})
    for (std::string& m : *list) m = m.substr(0, m.find('/'));
  EXPECT_EQ(models_from_table(table.out), numbers) << table.out;
  args.back() = "csv";
  EXPECT_EQ(models_from_csv(kxfind(args).out), numbers);
}

std::vector<std::string> ac(std::vector<std::string> more) {
  std::vector<std::string> a = {"ac", "--tech", "S", "--out", "+5"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    , KxfindSortCases,
    ::testing::Values(
        SortCase{"Watts", ac({}), {"S-MA", "S-C", "S-A/1", "S-A/2", "S-B", "S-X"}, {"T-1", "T-2"}},
        SortCase{"WattsNamed", ac({"--sort", "WATTS"}), {"S-MA", "S-C", "S-A/1", "S-A/2", "S-B", "S-X"}, {"T-1", "T-2"}},
        // Equal numbers keep the selector's order (15 W before 20 W).
        SortCase{"Model", ac({"--sort", "model"}), {"S-A/1", "S-A/2", "S-B", "S-C", "S-MA", "S-X"}, {"T-1", "T-2"}},
        // Highest first, 500 mA as 0.5 A; S-C and S-B (3 A each) in the selector's order;
        // a unit neither A nor mA last. In the alternate list the output serving +5 is
        // T-2's second.
        SortCase{"Current", ac({"--sort", "current"}), {"S-A/2", "S-C", "S-B", "S-A/1", "S-MA", "S-X"}, {"T-2", "T-1"}},
        // Smallest first, S-C and S-B (1 cubic inch each) in the selector's order; a zero
        // dimension last.
        SortCase{"Size", ac({"--sort", "size"}), {"S-X", "S-C", "S-B", "S-A/1", "S-A/2", "S-MA"}, {"T-2", "T-1"}},
        // Highest first, D-E80B before D-E80 (the selector's order), a blank one last.
        SortCase{"Efficiency", {"dc", "--input", "24", "--out", "+12", "--sort", "efficiency"},
                 {"D-E100", "D-E90", "D-E80B", "D-E80", "D-E79", "D-E0"}, {}},
        // The current of requested output 1 decides: here +12.
        SortCase{"CurrentOfTheFirstRequestedOutput", {"ac", "--tech", "S", "--out", "+12", "--sort", "current"},
                 {}, {"T-1", "T-2"}},
        // Sorted, then cut.
        SortCase{"BeforeTheLimit", ac({"--sort", "current", "--limit", "2"}), {"S-A/2", "S-C"}, {"T-2", "T-1"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KxfindSortTest, WhyNotGivesTheSortedPosition) {
  const json doc = json::parse(kxfind(ac({"--sort", "current", "--why-not", "S-B", "--format", "json"})).out);
  EXPECT_EQ(doc["why_not"]["listed"], "exact list, position 3");
  EXPECT_EQ(doc["query"]["sort"], "current");
}

TEST_F(KxfindSortTest, LookedUpModelStaysFirst) {
  // S-X is looked up: its own +5 heads the list, the others sorted by size after it.
  const Result r = kxfind({"model", "S-X", "--type", "ac", "--sort", "size", "--format", "csv"});
  ASSERT_EQ(r.status, kListed) << r.err;
  EXPECT_EQ(models_from_csv(r.out), (ListedModels{{"S-X", "S-C", "S-B", "S-A", "S-A", "S-MA"}, {"T-2", "T-1"}}));
}

TEST_F(KxfindSortTest, AllOutputsInTheThreeForms) {
  // T-2 has three outputs, of which +5 is asked; every one is shown.
  const std::string t2 = "+12 1A, +5 9A, -12 0.5A";
  const std::vector<std::string> q = {"ac", "--tech", "S", "--out", "+5", "--list", "alternate", "--all-outputs"};
  // Table: a last column Outputs.
  const Result table = kxfind(q);
  std::istringstream lines(table.out);
  std::string line, head;
  bool found = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("Model Number")) head = line;
    if (!line.starts_with("T-2 ")) continue;
    found = true;
    EXPECT_TRUE(line.ends_with("  " + t2)) << line;
  }
  EXPECT_TRUE(found) << table.out;
  EXPECT_TRUE(head.ends_with("Page  Outputs")) << head;
  // CSV: OUTPUTS after the dump's columns.
  std::vector<std::string> args = q;
  args.insert(args.end(), {"--format", "csv"});
  const auto rows = csv_records(kxfind(args).out);
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> header{"LIST", "POSITION"};
  for (const app::Column& c : app::ac_columns()) header.push_back(c.name);
  header.push_back("OUTPUTS");
  EXPECT_EQ(rows[0], header);
  EXPECT_EQ(rows[1].back(), "+5 1A, +12 1A");
  EXPECT_EQ(rows[2].back(), t2);
  // JSON: every model carries its outputs, with or without --all-outputs.
  for (bool all : {true, false}) {
    std::vector<std::string> a = {"ac", "--tech", "S", "--out", "+5", "--list", "alternate", "--format", "json"};
    if (all) a.push_back("--all-outputs");
    const json doc = json::parse(kxfind(a).out);
    EXPECT_EQ(doc["alternate"][1]["outputs"], json::parse(R"([{"polarity":"+","volts":12,"rating":1.0,"unit":"A"},
        {"polarity":"+","volts":5,"rating":9.0,"unit":"A"},{"polarity":"-","volts":12,"rating":0.5,"unit":"A"}])"));
  }
  // Near misses keep their rule last, after Outputs.
  const Result near = kxfind({"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--near-misses", "--all-outputs",
                              "--format", "csv"});
  const auto near_rows = csv_records(near.out);
  ASSERT_GE(near_rows.size(), 2u);
  EXPECT_EQ(near_rows[0][near_rows[0].size() - 2], "OUTPUTS");
  EXPECT_EQ(near_rows[0].back(), "RULE");
}

TEST(KxfindAllOutputs, OnlyTheOutputsOutsCounts) {
  // OUTS 2 of 3 entries filled: the third is not the model's; mA kept as stored.
  TempDir dir;
  write_catalog(dir.path(), std::vector<AcModel>{{.model = "M", .outs = {{'+', 5, 50}, {'-', 5, 25}, {'+', 24, 100}},
                                                  .unit = "mA", .outs_field = 2}});
  const Result r = run_kxfind({"-C", dir.str(), "ac", "--tech", "S", "--out", "+5", "--all-outputs", "--format", "csv"});
  const auto rows = csv_records(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[1].back(), "+5 0.5mA, -5 0.25mA");
}

}  // namespace
}  // namespace kx::search
