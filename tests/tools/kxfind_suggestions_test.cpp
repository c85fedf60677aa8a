// "did you mean" for a number in neither catalog: the edit distance (a swap of neighbours
// is one edit), the compared form (upper case, blanks and dashes left out), the closest
// five in order with ties in table order, across both catalogs, in the table and JSON.
#include "search/suggestions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/kxfind_fixture.h"
#include "search/shown_text.h"

namespace kx::search {
namespace {

using namespace kx::search::testing;
using nlohmann::json;

TEST(KxfindEditDistance, EachEditCountsOne) {
  struct Case {
    std::string_view a, b;
    size_t distance;
  };
  for (const Case& c : {Case{"", "", 0}, Case{"ABC", "", 3}, Case{"", "AB", 2}, Case{"QSD40512", "QSD40512", 0},
                        Case{"QSD40521", "QSD40512", 1},    // two neighbours swapped
                        Case{"QSD4512", "QSD40512", 1},     // one left out
                        Case{"QSD40512", "QSD40514", 1},    // one replaced
                        Case{"QSD40521", "QSD40512C", 2},   // a swap and one added
                        Case{"ABCD", "BADC", 2},            // two swaps
                        Case{"CA", "ABC", 3}}) {            // no swap-and-edit in one
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
  EXPECT_EQ(compared_form("qsd-40 -512c "), "QSD40512C");
}

// The whole optimal-string-alignment table, as plainly as it can be written.
size_t reference_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    for (size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 || j == 0) {
        d[i][j] = i + j;
        continue;
      }
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

TEST(KxfindEditDistance, AgreesWithTheWholeTable) {
  // Few letters, so that swaps, repeats and runs are common; lengths around a machine word
  // (the typed number's rows are held in one), bytes above 0x7F among them.
  std::mt19937 random(1234);
  auto text = [&](size_t most) {
    std::string t(std::uniform_int_distribution<size_t>(0, most)(random), ' ');
    for (char& c : t) c = "ABC\xC8"[std::uniform_int_distribution<int>(0, 3)(random)];
    return t;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = text(round % 4 == 0 ? 70 : 16), b = text(round % 4 == 0 ? 70 : 16);
    ASSERT_EQ(edit_distance(a, b), reference_distance(a, b)) << a << " | " << b;
  }
  const std::string word(64, 'A'), longer(65, 'A');
  EXPECT_EQ(edit_distance(word, "B" + word.substr(1)), 1u);
  EXPECT_EQ(edit_distance(word, ""), 64u);
  EXPECT_EQ(edit_distance(longer, word), 1u);
}

class KxfindSuggestionsTest : public CatalogSuite<KxfindSuggestionsTest> {
 public:
  static void write_catalogs(const fs::path& dir) {
    // Table order: QSD-40-512, QSD-40-512 (twice), QSD-40-512C, QSD-40-515, QSD-40-524,
    // QSD-40-531, QSD-40-541, QSH-1000-12; DC: QSD-40-52, ZZ.
    std::vector<AcModel> ac;
    for (const char* m : {"QSH-1000-12", "QSD-40-541", "QSD-40-524", "QSD-40-512C", "QSD-40-512", "QSD-40-531",
                          "QSD-40-515", "QSD-40-512"})
      ac.push_back({.model = m, .outs = {{'+', 5, 100}}});
    write_catalog(dir, ac);
    write_catalog(dir, std::vector<DcModel>{{.model = "ZZ", .outs = {{'+', 5, 100}}},
                                                     {.model = "QSD-40-52", .outs = {{'+', 5, 100}}}});
  }
};

struct SuggestionCase {
  std::string name;
  std::vector<std::string> args;  // after "model NUMBER"
  std::string typed;
  std::vector<std::string> suggestions;
};

class KxfindSuggestionCases : public KxfindSuggestionsTest, public ::testing::WithParamInterface<SuggestionCase> {};

TEST_P(KxfindSuggestionCases, ClosestFirstTiesInTableOrder) {
  const SuggestionCase& c = GetParam();
  std::vector<std::string> args = {"model", c.typed};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result table = kxfind(args);
  EXPECT_EQ(table.status, kNoneListed) << table.err;
  std::string line;
  for (size_t i = 0; i < c.suggestions.size(); ++i) line += (i ? ", " : "did you mean: ") + c.suggestions[i];
  const std::string first = table.out.substr(0, table.out.find("\n\n"));
  EXPECT_EQ(first, search::shown_text(c.typed) + ": not in the catalog" + (line.empty() ? "" : "\n" + line));
  args.insert(args.end(), {"--format", "json"});
  const Result js = kxfind(args);
  EXPECT_EQ(js.status, kNoneListed);
  const json doc = json::parse(js.out);
  EXPECT_EQ(doc["suggestions"], json(c.suggestions));
  EXPECT_FALSE(doc["nearby"].empty());
}

INSTANTIATE_TEST_SUITE_P(
    , KxfindSuggestionCases,
    ::testing::Values(
        // Two digits swapped: one edit from the intended number, as from QSD-40-524, -531,
        // -541 (one replaced) and the DC/DC QSD-40-52 (one left out): in table order, the
        // AC/DC catalog first, five at most, so QSD-40-512C (two edits) is left out;
        // QSD-40-512 named once though held twice.
        SuggestionCase{"Transposition", {}, "QSD-40-521",
                       {"QSD-40-512", "QSD-40-524", "QSD-40-531", "QSD-40-541", "QSD-40-52"}},
        // A dash left out, in lower case: the same number once the form is compared.
        SuggestionCase{"MissingDashLowerCase", {}, "qsd40-512",
                       {"QSD-40-512", "QSD-40-512C", "QSD-40-515", "QSD-40-52", "QSD-40-524"}},
        // Lower case with one letter wrong: that one first, then those two edits away.
        SuggestionCase{"LowerCase", {"--type", "ac"}, "qsd-40-5l2",
                       {"QSD-40-512", "QSD-40-512C", "QSD-40-515", "QSD-40-524", "QSD-40-531"}},
        // Only the catalog --type names.
        SuggestionCase{"OneCatalog", {"--type", "dc"}, "QSD-40-25", {"QSD-40-52"}},
        // Nothing within a third of the length: no line, an empty list.
        SuggestionCase{"NothingClose", {}, "XXXXXXXX", {}},
        // A short number: one edit at least.
        SuggestionCase{"Short", {}, "Z", {"ZZ"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KxfindSuggestionsTest, CsvKeepsItsColumns) {
  const auto rows = csv_records(kxfind({"model", "QSD-40-521", "--format", "csv"}).out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"CATALOG", "POSITION", "MODEL"}));
}

}  // namespace
}  // namespace kx::search
