// kxfind's filters and --headroom run on small catalogs: each filter at its bounds
// (inclusive, blank values, letter case of a mark), combined, in the three output forms
// read back; a filter of the other kind refused before any file is read; the accounts of
// --why-not; the least currents raised in A and mA.
#include "search/filters.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/kxfind_fixture.h"

namespace kx::search {
namespace {

using namespace kx::search::testing;
using nlohmann::json;

// +5 supplies, in watts order A-BLANK (0), A-10, A-50, A-50B (" 50"), A-51 ("51W"), A-100;
// B-ALT has two outputs.
const std::vector<AcModel>& ac_models() {
  static const std::vector<AcModel> m = {
      {.model = "A-100", .outs = {{'+', 5, 100}}, .watts = "100", .marks = "yYYY", .length = 250, .width = 101, .height = 75},
      {.model = "A-10", .outs = {{'+', 5, 100}}, .watts = "10", .marks = "YNNN", .length = 250, .width = 100, .height = 75},
      {.model = "A-50", .outs = {{'+', 5, 100}}, .watts = "50", .marks = "YYYY", .length = 250, .width = 100, .height = 75},
      {.model = "A-50B", .outs = {{'+', 5, 100}}, .watts = " 50", .marks = "YYNN", .length = 300, .width = 100, .height = 75},
      {.model = "A-51", .outs = {{'+', 5, 100}}, .watts = "51W", .marks = "YYYN", .length = 250, .width = 100, .height = 0},
      {.model = "A-BLANK", .outs = {{'+', 5, 100}}, .watts = "", .marks = "NNNN", .length = 100, .width = 100, .height = 100},
      {.model = "B-ALT", .outs = {{'+', 5, 100}, {'+', 12, 100}}, .watts = "40", .marks = "YYYY", .length = 200,
       .width = 100, .height = 50},
  };
  return m;
}

// +12 supplies for 24 V, in watts order D-ALT (two outputs), D-E0 ... D-BLANKREG.
const std::vector<DcModel>& dc_models() {
  static const std::vector<DcModel> m = {
      {.model = "D-E0", .outs = {{'+', 12, 100}}, .watts = "5", .efficiency = 0, .regulated = 'Y'},
      {.model = "D-E79", .outs = {{'+', 12, 100}}, .watts = "6", .efficiency = 79, .regulated = 'Y'},
      {.model = "D-E80", .outs = {{'+', 12, 100}}, .watts = "7", .efficiency = 80, .regulated = 'N'},
      {.model = "D-E100", .outs = {{'+', 12, 100}}, .watts = "8", .efficiency = 100, .regulated = 'Y'},
      {.model = "D-BLANKREG", .outs = {{'+', 12, 100}}, .watts = "9", .efficiency = 90, .regulated = ' '},
      {.model = "D-ALT", .outs = {{'+', 12, 100}, {'-', 12, 100}}, .watts = "3", .efficiency = 85, .regulated = 'Y'},
  };
  return m;
}

class KxfindFiltersTest : public CatalogSuite<KxfindFiltersTest> {
 public:
  static void write_catalogs(const fs::path& dir) {
    write_catalog(dir, ac_models());
    write_catalog(dir, dc_models());
  }
};

struct FilterCase {
  std::string name;
  std::vector<std::string> args;
  ListedModels listed;
};

class KxfindFilterCases : public KxfindFiltersTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(KxfindFilterCases, SameModelsInEveryForm) {
  const FilterCase& c = GetParam();
  const bool none = c.listed.exact.empty() && c.listed.alternate.empty();
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = c.args;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Result table = kxfind(c.args);
  EXPECT_EQ(table.status, none ? kNoneListed : kListed) << table.err;
  EXPECT_EQ(models_from_table(table.out), c.listed) << table.out;
  const Result csv = kxfind(with({"--format", "csv"}));
  EXPECT_EQ(models_from_csv(csv.out), c.listed) << csv.out;
  const Result js = kxfind(with({"--format", "json"}));
  EXPECT_EQ(models_from_json(js.out), c.listed) << js.out;
  // The headings count what the filters leave.
  const json doc = json::parse(js.out);
  EXPECT_EQ(doc["query"]["exact_total"], c.listed.exact.size());
  EXPECT_EQ(doc["query"]["alternate_total"], c.listed.alternate.size());
}

std::vector<std::string> ac(std::vector<std::string> more) {
  std::vector<std::string> a = {"ac", "--tech", "S", "--out", "+5"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
std::vector<std::string> dc(std::vector<std::string> more) {
  std::vector<std::string> a = {"dc", "--input", "24", "--out", "+12"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    , KxfindFilterCases,
    ::testing::Values(
        FilterCase{"NoFilter", ac({}), {{"A-BLANK", "A-10", "A-50", "A-50B", "A-51", "A-100"}, {"B-ALT"}}},
        // Watts: both bounds included; a blank WATTS is 0; " 50" and "51W" read as the
        // Watts cell reads them.
        FilterCase{"WattsBothBounds", ac({"--watts", "10-50"}), {{"A-10", "A-50", "A-50B"}, {"B-ALT"}}},
        FilterCase{"WattsFrom", ac({"--watts", "51-"}), {{"A-51", "A-100"}, {}}},
        FilterCase{"WattsUpToZero", ac({"--watts", "-0"}), {{"A-BLANK"}, {}}},
        FilterCase{"WattsOneValue", ac({"--watts", "100-100"}), {{"A-100"}, {}}},
        FilterCase{"WattsNone", ac({"--watts", "101-"}), {{}, {}}},
        FilterCase{"WattsDc", dc({"--watts", "3-6"}), {{"D-E0", "D-E79"}, {"D-ALT"}}},
        // Approvals: a mark is set only as "Y" (A-100's U is "y"); letters in any case.
        FilterCase{"ApprovalsU", ac({"--approvals", "U"}), {{"A-10", "A-50", "A-50B", "A-51"}, {"B-ALT"}}},
        FilterCase{"ApprovalsLowerCase", ac({"--approvals", "ct"}), {{"A-50", "A-100"}, {"B-ALT"}}},
        FilterCase{"ApprovalsAll", ac({"--approvals", "UCVT"}), {{"A-50"}, {"B-ALT"}}},
        // Size: each dimension at most its bound (equal fits); a zero one never fits.
        FilterCase{"SizeAtTheBounds", ac({"--max-size", "2.5,1,0.75"}), {{"A-10", "A-50"}, {"B-ALT"}}},
        FilterCase{"SizeJustUnder", ac({"--max-size", "2.49,1,0.75"}), {{}, {"B-ALT"}}},
        FilterCase{"SizeLargest", ac({"--max-size", "999.99,999.99,999.99"}),
                   {{"A-BLANK", "A-10", "A-50", "A-50B", "A-100"}, {"B-ALT"}}},
        FilterCase{"Combined", ac({"--watts", "40-", "--approvals", "UC", "--max-size", "3,1,1"}),
                   {{"A-50", "A-50B"}, {"B-ALT"}}},
        // Efficiency: at least N; a zero (blank) one never meets it, not even 0.
        FilterCase{"EfficiencyBound", dc({"--min-efficiency", "80"}), {{"D-E80", "D-E100", "D-BLANKREG"}, {"D-ALT"}}},
        FilterCase{"EfficiencyZero", dc({"--min-efficiency", "0"}),
                   {{"D-E79", "D-E80", "D-E100", "D-BLANKREG"}, {"D-ALT"}}},
        FilterCase{"EfficiencyHundred", dc({"--min-efficiency", "100"}), {{"D-E100"}, {}}},
        // Regulated: only "Y" (not "N", not blank).
        FilterCase{"Regulated", dc({"--regulated"}), {{"D-E0", "D-E79", "D-E100"}, {"D-ALT"}}},
        FilterCase{"EfficiencyAndRegulated", dc({"--min-efficiency", "80", "--regulated"}), {{"D-E100"}, {"D-ALT"}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KxfindFiltersTest, LimitCutsWhatTheFiltersLeave) {
  const Result r = kxfind(ac({"--watts", "50-", "--limit", "2", "--list", "exact"}));
  EXPECT_NE(r.out.find("Exact match list: 4 models, 2 shown"), std::string::npos) << r.out;
  EXPECT_EQ(models_from_table(r.out), (ListedModels{{"A-50", "A-50B"}, {}}));
}

TEST_F(KxfindFiltersTest, LookedUpModelStaysWhateverTheFilters) {
  // A-100 fails --watts -50; as the looked-up model it heads its list, the others filtered.
  const Result r = kxfind({"model", "A-100", "--watts", "-50", "--format", "csv"});
  ASSERT_EQ(r.status, kListed) << r.err;
  EXPECT_EQ(models_from_csv(r.out), (ListedModels{{"A-100", "A-BLANK", "A-10", "A-50", "A-50B"}, {"B-ALT"}}));
}

TEST_F(KxfindFiltersTest, WhyNotNamesTheFiltersFailed) {
  const auto why = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--format", "json"});
    return json::parse(kxfind(args).out).at("why_not");
  };
  EXPECT_EQ(why(ac({"--watts", "10-50", "--why-not", "A-51"}))["reasons"], json::array({"watts 51, 10-50 asked"}));
  EXPECT_EQ(why(ac({"--approvals", "UV", "--max-size", "2,2,2", "--why-not", "A-51"}))["reasons"],
            json::array({"size a blank dimension, at most 2.00 x 2.00 x 2.00 asked"}));
  EXPECT_EQ(why(ac({"--approvals", "UCT", "--max-size", "2.5,1,1", "--why-not", "A-50B"}))["reasons"],
            json::array({"approval T not marked, UCT asked", "size 3.00 x 1.00 x 0.75, at most 2.50 x 1.00 x 1.00 asked"}));
  EXPECT_EQ(why(dc({"--min-efficiency", "80", "--regulated", "--why-not", "D-E0"}))["reasons"],
            json::array({"efficiency blank, at least 80 asked"}));
  EXPECT_EQ(why(dc({"--min-efficiency", "80", "--regulated", "--why-not", "D-E79"}))["reasons"],
            json::array({"efficiency 79, at least 80 asked"}));
  EXPECT_EQ(why(dc({"--regulated", "--why-not", "D-BLANKREG"}))["reasons"],
            json::array({"not regulated, --regulated asked"}));
  // A model that meets the filters is accounted for as before.
  EXPECT_EQ(why(ac({"--watts", "10-50", "--why-not", "A-50B"}))["listed"], "exact list, position 3");
  // The query shows the filters.
  const json q = json::parse(kxfind(ac({"--watts", "10-", "--approvals", "vu", "--format", "json"})).out)["query"];
  EXPECT_EQ(q["filters"], json::parse(R"({"watts":[10,null],"approvals":"UV"})"));
}

TEST_F(KxfindFiltersTest, NearMissesMeetTheFilters) {
  // For +5 and +12, the 1-output models fail one rule (too few outputs counts with the
  // output it lacks); those the filter removes are no near misses.
  const json all = json::parse(kxfind(ac({"--out", "+12", "--near-misses", "--format", "json"})).out);
  const json some =
      json::parse(kxfind(ac({"--out", "+12", "--near-misses", "--watts", "50-", "--format", "json"})).out);
  std::vector<std::string> a, s;
  for (const json& m : all["near_misses"]) a.push_back(m["MODEL"]);
  for (const json& m : some["near_misses"]) s.push_back(m["MODEL"]);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(s, (std::vector<std::string>{"A-50", "A-50B", "A-51", "A-100"}));
}

TEST_F(KxfindFiltersTest, FilterOfTheOtherKindIsAUsageError) {
  // Refused before any file is read: the directory does not exist.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ac", "--tech", "S", "--out", "5", "--regulated"},
        {"ac", "--tech", "S", "--out", "5", "--min-efficiency", "50"},
        {"ac", "--tech", "S", "--out", "5", "--sort", "efficiency"},
        {"dc", "--input", "24", "--out", "5", "--approvals", "U"},
        {"dc", "--input", "24", "--out", "5", "--max-size", "1,1,1"},
        {"dc", "--input", "24", "--out", "5", "--sort", "size"},
        {"model", "A-10", "--approvals", "U"},
        {"model", "A-10", "--type", "ac", "--regulated"}}) {
    std::vector<std::string> a = {"-C", "/nonexistent/kxfind"};
    a.insert(a.end(), args.begin(), args.end());
    const Result r = run_kxfind(a);
    EXPECT_EQ(r.status, kUsage) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("goes with"), std::string::npos) << r.err;
  }
  // With --type of its kind, model takes it.
  EXPECT_EQ(kxfind({"model", "A-10", "--type", "ac", "--approvals", "U"}).status, kListed);
  EXPECT_EQ(kxfind({"model", "D-E79", "--type", "dc", "--regulated"}).status, kListed);
}

// --headroom: models whose +5 output carries 11 A, 12 A, 4.99 mA, 5 mA, 599 mA, 600 mA.
class KxfindHeadroomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    write_catalog(dir_->path(), std::vector<AcModel>{
                                    {.model = "H-A-11", .outs = {{'+', 5, 1100}}, .watts = "1"},
                                    {.model = "H-A-12", .outs = {{'+', 5, 1200}}, .watts = "2"},
                                    {.model = "H-MA-499", .outs = {{'+', 5, 499}}, .watts = "3", .unit = "mA"},
                                    {.model = "H-MA-500", .outs = {{'+', 5, 500}}, .watts = "4", .unit = "mA"},
                                    {.model = "H-MA-599", .outs = {{'+', 5, 59900}}, .watts = "5", .unit = "mA"},
                                    {.model = "H-MA-600", .outs = {{'+', 5, 60000}}, .watts = "6", .unit = "MA"},
                                });
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* KxfindHeadroomTest::dir_ = nullptr;

struct HeadroomCase {
  std::string name;
  std::string out, headroom;
  std::vector<std::string> exact;
  double least_amperes;
};

class KxfindHeadroomCases : public KxfindHeadroomTest, public ::testing::WithParamInterface<HeadroomCase> {};

TEST_P(KxfindHeadroomCases, RaisesTheLeastCurrent) {
  const HeadroomCase& c = GetParam();
  const Result r = run_kxfind(
      {"-C", dir_->str(), "ac", "--tech", "S", "--out", c.out, "--headroom", c.headroom, "--format", "json"});
  EXPECT_EQ(models_from_json(r.out), (ListedModels{c.exact, {}})) << r.err;
  const json q = json::parse(r.out)["query"];
  EXPECT_DOUBLE_EQ(q["outputs"][0]["least_amperes"].get<double>(), c.least_amperes);
  EXPECT_EQ(q["headroom"].get<int>(), std::stoi(c.headroom));
}

INSTANTIATE_TEST_SUITE_P(
    , KxfindHeadroomCases,
    ::testing::Values(
        // 10 A + 20 % = 12 A: 11 A no longer does, 12 A does (inclusive).
        HeadroomCase{"AmperesTwentyPercent", "+5@10A", "20", {"H-A-12"}, 12.0},
        HeadroomCase{"AmperesTenPercent", "+5@10A", "10", {"H-A-11", "H-A-12"}, 11.0},
        HeadroomCase{"Zero", "+5@11A", "0", {"H-A-11", "H-A-12"}, 11.0},
        // 500 mA + 20 % = 600 mA, compared with mA ratings (any letter case) and A ones.
        HeadroomCase{"MilliamperesTwentyPercent", "+5@500mA", "20", {"H-A-11", "H-A-12", "H-MA-600"}, 0.6},
        // 3.33 mA + 50 % = 4.995 mA, rounded up: 4.99 mA fails, 5.00 mA meets it.
        HeadroomCase{"RoundsUp", "+5@3.33mA", "50", {"H-A-11", "H-A-12", "H-MA-500", "H-MA-599", "H-MA-600"}, 0.005},
        // 1 A + 1000 % = 11 A.
        HeadroomCase{"Largest", "+5@1A", "1000", {"H-A-11", "H-A-12"}, 11.0}),
    [](const auto& info) { return info.param.name; });

TEST(KxfindHeadroom, ArithmeticInTenMicroampereUnits) {
  EXPECT_EQ(with_headroom(1'000'000, 20), 1'200'000);   // 10 A
  EXPECT_EQ(with_headroom(333, 50), 500);               // 3.33 mA -> 4.995 -> 5.00 mA
  EXPECT_EQ(with_headroom(1, 1), 2);                    // any fraction rounds up
  EXPECT_EQ(with_headroom(50'000, 0), 50'000);
  EXPECT_EQ(with_headroom(9'999'999'000, 1000), 109'999'989'000);  // the largest, no overflow
}

}  // namespace
}  // namespace kx::search
