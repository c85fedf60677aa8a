// kxfind's CSV and JSON written in pieces: a list larger than the write buffer (1 MiB) comes
// out whole, every row once and in its place, and the document still parses.
#include "search/output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/kxfind_fixture.h"
#include "search/csv.h"
#include "tools/kxfind/arguments.h"

namespace kx::search {
namespace {

using namespace kx::search::testing;

// Builds one catalog of 12,000 models for the whole suite, then lists and writes it in CSV and in
// JSON. Each test gets the text and the Listing behind it from written(), and checks the parsed
// text against the totals in that Listing. The catalog directory is shared by the tests, so they
// must only read it.
class KxfindLargeOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::vector<AcModel> models;
    std::vector<std::string> memos;
    for (int i = 0; i < 12000; ++i) {
      // Two outputs: exact; three: alternate; Linear: a near miss (its technology alone).
      AcModel m{.model = "L" + std::to_string(100000 + i), .outs = {{'+', 5, 100 + i % 7}, {'+', 12, 100}},
                .watts = std::to_string(1 + i % 9), .tech = i % 5 ? 'S' : 'L'};
      // A third output the query doesn't ask for turns an S model from exact into alternate.
      if (i % 4 == 0) m.outs.push_back({'-', 12, 100});
      models.push_back(m);
      // Every third model has a memo with a comma, quotes and a line break, so a CSV row may span
      // several lines and rows can't be counted by newlines.
      memos.push_back(i % 3 ? "" : "memo, \"quoted\"\nline " + std::to_string(i));
    }
    write_catalog(dir_->path(), models, memos);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The output of an ac command in that format, with its listing.
  static std::string written(const std::string& format, Listing& listing) {
    const std::vector<std::string> args = {"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--format", format,
                                           "--near-misses"};
    const kxfind::ParseResult p = kxfind::parse_options(args);
    // EXPECT rather than ASSERT, as gtest's ASSERT macros need a function returning void; after a
    // failure here the code runs on.
    EXPECT_TRUE(p.ok) << p.error;
    const Criteria& c = p.options.request.criteria;
    CatalogSource source(app::CatalogKind::kAc);
    std::string problem;
    EXPECT_FALSE(failed(source.load(dir_->str()), problem)) << problem;
    listing = list_models(source, c, {std::nullopt, true, std::nullopt, {}, SortKey::kWatts});
    std::ostringstream out, err;
    const runtime::Status s = write_listing(out, err, source, {p.options.request, c, listing, nullptr});
    EXPECT_TRUE(s.ok()) << s.reason;
    EXPECT_EQ(err.str(), "");
    return out.str();
  }
  static TempDir* dir_;
};
TempDir* KxfindLargeOutputTest::dir_ = nullptr;

TEST_F(KxfindLargeOutputTest, CsvComesOutWhole) {
  Listing l;
  const std::string text = written("csv", l);
  // With 12,000 rows this takes about 88 bytes a row; a smaller catalog could fit the buffer and
  // leave the piecewise writing untested.
  ASSERT_GT(text.size(), size_t{1} << 20) << "more than the buffer";
  std::vector<std::vector<std::string>> rows;
  size_t line = 0;
  const runtime::Status read =
      search::read_csv(text, [&](const search::CsvRecord& r) { rows.push_back(r.fields); return true; }, line);
  ASSERT_TRUE(read.ok()) << read.reason << " at line " << line;
  // The 1 is the header row. This must stop the test on a mismatch, since the loop below indexes
  // rows by these totals.
  ASSERT_EQ(rows.size(), 1 + l.exact_total + l.alternate_total + l.near_total);
  // Of 12,000 models, the 2,400 with i % 5 == 0 are L and near misses; of the 9,600 S models,
  // 2,400 have i % 4 == 0 and are alternates, leaving 7,200.
  EXPECT_EQ(l.exact_total, 7200u);
  EXPECT_EQ(l.alternate_total, 2400u);
  EXPECT_EQ(l.near_total, 2400u);
  // LIST and POSITION: each list in turn, counted from 1.
  size_t row = 1;
  // row runs on across the lists while i restarts: alternate 1 is row 7201, near-miss 1 is row
  // 9601.
  for (const auto& [list, total] : {std::pair{"exact", l.exact_total}, {"alternate", l.alternate_total},
                                    {"near-miss", l.near_total}}) {
    for (size_t i = 1; i <= total; ++i, ++row) {
      ASSERT_EQ(rows[row].size(), rows[0].size()) << "row " << row;
      ASSERT_EQ(rows[row][0], list) << "row " << row;
      ASSERT_EQ(rows[row][1], std::to_string(i)) << "row " << row;
    }
  }
}

TEST_F(KxfindLargeOutputTest, JsonComesOutWhole) {
  Listing l;
  const std::string text = written("json", l);
  ASSERT_GT(text.size(), size_t{1} << 20) << "more than the buffer";
  // parse throws on malformed or truncated text, which fails the test.
  const nlohmann::json doc = nlohmann::json::parse(text);
  for (const auto& [list, total] : {std::pair{"exact", l.exact_total}, {"alternate", l.alternate_total},
                                    {"near_misses", l.near_total}}) {
    // at() throws if the list is absent; on a const document the operator[] below has no such
    // check, so this comes first.
    ASSERT_EQ(doc.at(list).size(), total) << list;
    for (size_t i = 0; i < total; ++i) ASSERT_EQ(doc[list][i]["position"], i + 1) << list;
  }
}

}  // namespace
}  // namespace kx::search
