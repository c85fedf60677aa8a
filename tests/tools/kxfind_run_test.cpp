// kxfind against the selector's own result lists, on small catalogs written for the
// purpose: the same models in the same order for each query, lookups and not-found lists,
// each output form read back by a parser; usage errors, damaged catalogs, --why-not.
#include "tools/kxfind/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tests/tools/kxfind_fixture.h"
#include "platform/file.h"
#include "runtime/text.h"
#include "storage/data_format.h"
#include "search/csv.h"
#include "search/catalog_source.h"

namespace kx::search {
namespace {

using namespace kx::search::testing;
using nlohmann::json;

// In record order; model numbers deliberately not in it, two pairs of equal watts.
const std::vector<AcModel>& ac_models() {
  // Record n of the AC/DC catalog is entry n-1 here, and other code relies on it: kAcMemos uses
  // the same index, and the memo damage cases mean S-512-B and L-512 by records 1 and 5. Ratings
  // are in hundredths of the unit: 300 is 3.00 A, and 50000 with unit mA is 500 mA. A model added
  // at the end, with its memo, leaves those numbers as they are.
  static const std::vector<AcModel> m = {
      {.model = "S-512-B", .outs = {{'+', 5, 300}, {'+', 12, 100}}, .watts = "50"},
      {.model = "S-512-A", .outs = {{'+', 5, 200}, {'+', 12, 100}}, .watts = "50", .marks = "YYYY"},
      {.model = "S-5", .outs = {{'+', 5, 1000}}, .watts = "50"},
      {.model = "S-55", .outs = {{'+', 5, 1200}, {'+', 5, 200}}, .watts = "  30"},
      {.model = "L-512", .outs = {{'+', 5, 100}, {'+', 12, 50}}, .watts = "20", .tech = 'L'},
      {.model = "S-51212", .outs = {{'+', 5, 400}, {'+', 12, 100}, {'-', 12, 100}}, .watts = "100", .page = 0},
      {.model = "S-512N", .outs = {{'+', 5, 500}, {'-', 12, 100}}, .watts = "40"},
      {.model = "S-BLANKW", .outs = {{'+', 12, 100}, {'+', 5, 100}}, .watts = ""},
      {.model = "S-MA", .outs = {{'+', 5, 50000}, {'+', 12, 20000}}, .watts = "5", .unit = "mA"},
      {.model = "S-BIG", .outs = {{'+', 5, 9999999}, {'+', 12, 100}}, .watts = "99999", .page = 32767},
      {.model = "S-4", .outs = {{'+', 5, 100}, {'+', 12, 100}, {'+', 15, 100}, {'-', 15, 100}}, .watts = "45"},
      {.model = "A-512", .outs = {{'+', 12, 300}, {'+', 5, 100}}, .watts = "50"},
  };
  return m;
}
// One memo per entry of ac_models(), at the same index. The three that are not empty each strain a
// writer in their own way: quotes and a comma, a character outside ASCII, and a line break inside
// the field.
const std::vector<std::string> kAcMemos = {"Fan cooled, \"quiet\"", "", "Input 90-264 VAC ±10%", "", "", "",
                                           "", "", "", "", "", "a\nb"};

const std::vector<DcModel>& dc_models() {
  // Input voltage and range differ from model to model so that a query can pass or fail on either.
  // D-12W is a 12 V model whose range 18-36 admits 24 V, D-12N has the same input and no range,
  // and D-18 and D-WIDE meet at 18 V, the low end of one range and the high end of the other.
  static const std::vector<DcModel> m = {
      {.model = "D-24-12", .outs = {{'+', 12, 100}, {'-', 12, 100}}, .input = 24, .watts = "3"},
      {.model = "D-12W", .outs = {{'+', 12, 200}, {'-', 12, 200}}, .input = 12, .range = "18-36", .watts = "5"},
      {.model = "D-48W", .outs = {{'+', 12, 200}, {'-', 12, 200}}, .input = 48, .range = "36-72", .watts = "5"},
      {.model = "D-12N", .outs = {{'+', 12, 200}, {'-', 12, 200}}, .input = 12, .watts = "5"},
      {.model = "D-100", .outs = {{'+', 12, 200}, {'-', 12, 200}}, .input = 100, .range = "100-200", .watts = "6"},
      {.model = "D-T3", .outs = {{'+', 12, 100}, {'-', 12, 100}, {'+', 5, 100}}, .input = 24, .watts = "2",
       .efficiency = 100, .regulated = 'N'},
      {.model = "D-18", .outs = {{'+', 5, 100}}, .input = 5, .range = "18-36", .watts = "1"},
      {.model = "D-WIDE", .outs = {{'+', 5, 100}, {'-', 12, 100}}, .input = 24, .range = "9-18", .watts = "1",
       .regulated = ' '},
  };
  return m;
}

// The class hands itself to its base as the template argument, which lets the base reach the
// static write_catalogs below. The tests that derive from it share the directory in dir_ and only
// read it; those that change a catalog make a TempDir of their own.
class KxfindTest : public CatalogSuite<KxfindTest> {
 public:
  // Both catalogs go into one directory, so that a look-up without --type has two places to search
  // and compare can be given models of different catalogs.
  static void write_catalogs(const fs::path& dir) {
    write_catalog(dir, ac_models(), kAcMemos);
    write_catalog(dir, dc_models());
  }
};

using platform::is_utf8;

// CSV rows after the header, as (LIST, MODEL); the header checked against the dump's.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t line = 0;
  const runtime::Status read =
      search::read_csv(text, [&](const search::CsvRecord& r) { rows.push_back(r.fields); return true; }, line);
  EXPECT_TRUE(read.ok()) << read.reason << " at line " << line;
  return rows;
}

// Turns CSV output into the form the selector's lists have, checking the POSITION column on the
// way. The served outputs stay empty, so the expected list has to go through without_served before
// the two are compared.
std::vector<Listed> from_csv(const std::string& text) {
  std::vector<Listed> out;
  const auto rows = csv_rows(text);
  if (rows.empty()) return out;
  // One counter for each list, because positions start again at 1 in the second: two exact rows
  // and one alternate row must read 1, 2, 1.
  size_t position[2] = {0, 0};
  for (size_t i = 1; i < rows.size(); ++i) {
    // The comparison gives the index, 1 for alternate and 0 for anything else. A near-miss row
    // would therefore count as an exact one, so this helper suits output without --near-misses.
    const int which = rows[i][0] == "alternate";
    EXPECT_EQ(rows[i][1], std::to_string(++position[which])) << "row " << i;
    out.push_back({rows[i][0], rows[i][2], {}});
  }
  return out;
}

// Reads the two lists from JSON output, exact before alternate as in the selector's lists. With
// served set it also takes the output number that serves each request, a null being read as 0.
// Malformed JSON or an absent list throws, which ends the test as failed.
std::vector<Listed> from_json(const std::string& text, bool served) {
  std::vector<Listed> out;
  const json doc = json::parse(text);
  for (const char* list : {"exact", "alternate"}) {
    // Declared inside the loop over the lists, so that the count starts afresh for the alternate
    // list.
    size_t position = 0;
    for (const json& m : doc.at(list)) {
      EXPECT_EQ(m.at("position").get<size_t>(), ++position);
      Listed l{list, m.at("MODEL").get<std::string>(), {}};
      if (served)
        for (const json& s : m.at("served_by")) l.served.push_back(s.is_null() ? 0 : s.get<int>());
      out.push_back(l);
    }
  }
  return out;
}

// Works on its own copy, so the caller's expected list keeps its served outputs and can still be
// compared with the JSON form afterwards.
std::vector<Listed> without_served(std::vector<Listed> l) {
  for (Listed& x : l) x.served.clear();
  return l;
}

// The selector's lists for an AC/DC request over the catalog as the selector loads it.
std::vector<Listed> selector_ac(const fs::path& dir, char tech, const std::vector<app::WantOutput>& want) {
  app::AcTable table = selector_table<app::AcTable>(dir, true);
  app::AcKind::Request r;
  r.tech = tech;
  r.want_count = static_cast<int>(want.size());
  r.entered_model = std::string(app::kModelLength, ' ');
  for (size_t k = 0; k < want.size(); ++k) r.want_output[k] = want[k];
  return listed(app::match<app::AcKind>(r, table.view(), app::Collation(runtime::localisation())), table.view(), r.want_count);
}
std::vector<Listed> selector_dc(const fs::path& dir, int input, const std::vector<app::WantOutput>& want) {
  app::DcTable table = selector_table<app::DcTable>(dir, false);
  app::DcKind::Request r;
  r.input_tenths = input * 10;
  r.want_count = static_cast<int>(want.size());
  r.entered_model = std::string(app::kModelLength, ' ');
  for (size_t k = 0; k < want.size(); ++k) r.want_output[k] = want[k];
  return listed(app::match<app::DcKind>(r, table.view(), app::Collation(runtime::localisation())), table.view(), r.want_count);
}

// One request stated twice: args as typed to kxfind, the other fields as the selector takes it.
// Nothing derives one from the other, so both have to be changed together.
struct Query {
  std::string name;
  std::vector<std::string> args;
  bool ac;
  // Read for AC/DC cases alone; the DC/DC ones give a blank here, just as the AC/DC ones give 0
  // for input.
  char tech;
  int input;
  std::vector<app::WantOutput> want;
};

// KxfindTest already brings in gtest's Test class, so the parameter comes through
// WithParamInterface; TestWithParam would bring in Test a second time.
class KxfindQueryTest : public KxfindTest, public ::testing::WithParamInterface<Query> {};

// Asks the selector once, then runs the same query in the three output forms and reduces each to a
// list that can be compared. Order counts in all of them, since whole vectors are compared.
TEST_P(KxfindQueryTest, SameListsAsTheSelector) {
  const Query& q = GetParam();
  const std::vector<Listed> expected =
      q.ac ? selector_ac(dir_->path(), q.tech, q.want) : selector_dc(dir_->path(), q.input, q.want);
  // The arguments are copied before the format is added, because the parameter is const and q.args
  // is used again for the other forms.
  const Result csv = kxfind([&] { auto a = q.args; a.insert(a.end(), {"--format", "csv"}); return a; }());
  EXPECT_EQ(from_csv(csv.out), without_served(expected));
  // The status follows what was listed: a query without any match, such as +48, ends with
  // kNoneListed and not with an error.
  EXPECT_EQ(csv.status, expected.empty() ? kNoneListed : kListed) << csv.err;
  const Result js = kxfind([&] { auto a = q.args; a.insert(a.end(), {"--format", "json"}); return a; }());
  EXPECT_EQ(from_json(js.out, true), expected);
  // The table: one line per model under each heading, the model number first.
  const Result table = kxfind(q.args);
  std::vector<std::string> models;
  std::istringstream lines(table.out);
  // True between a heading that starts with Model Number and the next empty line or list title.
  // Lines outside such a block, the titles among them, are not taken for models.
  bool in_rows = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Model Number")) {
      in_rows = true;
    } else if (line.empty() || line.find(" list: ") != std::string::npos) {
      in_rows = false;
    } else if (in_rows) {
      // The model number is cut at the first blank, which works because no number in the two small
      // catalogs contains one.
      models.push_back(line.substr(0, line.find(' ')));
    }
  }
  // The expected numbers run through both lists without a break, so the table must print the exact
  // list first and then the alternate one.
  std::vector<std::string> want_models;
  for (const Listed& l : expected) want_models.push_back(l.model);
  EXPECT_EQ(models, want_models) << table.out;
}

const app::WantOutput p5{'+', 5}, p12{'+', 12}, m12{'-', 12}, p15{'+', 15};

// The options are spelled in different ways on purpose: Switcher and l for the technology, 5 and
// "+ 5" for +5, ±12 and +-12 for the pair +12, -12. AcTwiceFive needs a model with two +5 outputs,
// which S-55 has. AcFive asks for five outputs where no model has more than four. Dc18Bound asks
// exactly the bound of the ranges 18-36 and 9-18.
INSTANTIATE_TEST_SUITE_P(
    Queries, KxfindQueryTest,
    ::testing::Values(
        Query{"Ac512", {"ac", "--tech", "S", "--out", "+5", "--out", "+12"}, true, 'S', 0, {p5, p12}},
        Query{"AcTwiceFive", {"ac", "--tech", "Switcher", "--out", "5", "--out", "+ 5"}, true, 'S', 0, {p5, p5}},
        Query{"AcLinear", {"ac", "--tech", "l", "--out", "+5"}, true, 'L', 0, {p5}},
        Query{"AcDual", {"ac", "--tech", "S", "--out", "±12"}, true, 'S', 0, {p12, m12}},
        Query{"AcNone", {"ac", "--tech", "S", "--out", "+48"}, true, 'S', 0, {{'+', 48}}},
        Query{"AcFive", {"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--out", "+15", "--out", "-15",
                         "--out", "+5"}, true, 'S', 0, {p5, p12, p15, {'-', 15}, p5}},
        Query{"Dc24", {"dc", "--input", "24", "--out", "+-12"}, false, ' ', 24, {p12, m12}},
        Query{"Dc18Bound", {"dc", "--input", "18", "--out", "+5"}, false, ' ', 18, {p5}},
        Query{"Dc150SevenCharacterRange", {"dc", "--input", "150", "--out", "+12"}, false, ' ', 150, {p12}},
        Query{"Dc12", {"dc", "--input", "12", "--out", "-12"}, false, ' ', 12, {m12}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KxfindTest, LookedUpModelHeadsItsOwnExactList) {
  // Typed in lower case with a leading blank: found as the model-number screen finds it.
  const Result r = kxfind({"model", " s-512-b", "--format", "json"});
  ASSERT_EQ(r.status, kListed) << r.err;
  app::AcTable table = selector_table<app::AcTable>(dir_->path(), true);
  app::AcEntry e;
  ASSERT_TRUE(table.get_by_key("S-512-B", e).ok());
  app::AcKind::Request q;
  q.tech = 'S';
  q.want_count = 2;
  q.want_output[0] = p5;
  q.want_output[1] = p12;
  q.entered_model = "S-512-B";
  q.looked_up = table.position();
  const auto expected = listed(app::match<app::AcKind>(q, table.view(), app::Collation(runtime::localisation())), table.view(), 2);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected[0].model, "S-512-B");
  EXPECT_EQ(from_json(r.out, true), expected);
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["query"]["tech"], "S");
  EXPECT_EQ(doc["query"]["outputs"].size(), 2u);
}

TEST_F(KxfindTest, WhyNotWithALookedUpModel) {
  // Runs the same look-up with another --why-not model each time and returns just that part of the
  // answer.
  const auto why = [&](const std::string& model) {
    const json doc = json::parse(kxfind({"model", "S-512-B", "--why-not", model, "--format", "json"}).out);
    return doc.at("why_not");
  };
  EXPECT_EQ(why("S-512-B")["listed"], "exact list, position 1 (the looked-up model)");
  // After the looked-up model, in watts then model order: A-512, S-512-A (both 50 W) ...
  const json doc = json::parse(kxfind({"model", "S-512-B", "--format", "json"}).out);
  // Stays 0 if S-512-A is not in the list at all. The check for more than 1 below thus covers both
  // that case and the model wrongly standing at the head.
  size_t position = 0;
  for (const json& m : doc["exact"])
    if (m["MODEL"] == "S-512-A") position = m["position"];
  ASSERT_GT(position, 1u);
  // The position in the account has to be the one in the printed list, which counts the looked-up
  // model as 1.
  EXPECT_EQ(why("S-512-A")["listed"], "exact list, position " + std::to_string(position));
  EXPECT_EQ(why("L-512")["reasons"], json::array({"technology L, S asked"}));
}

// An OPTIONS.CTL image: the letters given (code page 437; the defaults unless given), the
// identity collating table changed by change.
std::string options_ctl(const std::function<void(std::string& collating)>& change,
                        const std::string& upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                        const std::string& lower = "abcdefghijklmnopqrstuvwxyz") {
  // The image is 1363 bytes, zero wherever nothing is written below. The collating table takes
  // bytes 4 to 259, the upper-case letters start at 260 and the lower-case ones at 311.
  std::string ctl(4 + 1359, '\0');
  ctl[0] = static_cast<char>(0x86);
  ctl[1] = static_cast<char>(0xA7);
  // Each byte first stands for itself, so a test states just the entries it wants different.
  std::string collating(256, '\0');
  for (int c = 0; c < 256; ++c) collating[static_cast<size_t>(c)] = static_cast<char>(c);
  // change may alter entries but must leave the string 256 bytes long: the replace below puts in
  // all of it for 256 bytes, and another length would shift the letters behind it.
  change(collating);
  ctl.replace(4, 256, collating);
  // Each string overwrites as many bytes as it has, so the image keeps its size. The two places
  // lie 51 bytes apart, which is the most the upper-case string can hold before the lower-case one
  // overwrites its end.
  ctl.replace(4 + 256, upper.size(), upper);
  ctl.replace(4 + 307, lower.size(), lower);
  return ctl;
}

// The same query runs before and after the file is written, so the only thing that can turn the
// order round is OPTIONS.CTL in the catalog's directory.
TEST(KxfindLocalisation, OptionsCtlBesideTheCatalogOrdersTheLists) {
  // A collating table that sorts B before A: equal watts then go in that order, as the
  // selector started in that directory would list them.
  TempDir dir;
  // The watts are equal, which leaves the model number to decide the order. With different watts
  // the collating table would not show.
  write_catalog(dir.path(), std::vector<AcModel>{{.model = "A1", .outs = {{'+', 5, 100}}, .watts = "10"},
                                                 {.model = "B1", .outs = {{'+', 5, 100}}, .watts = "10"}});
  // After the swap the entry for A holds B and the other way round, so B1 compares as A1 would and
  // comes first.
  const std::string ctl = options_ctl([](std::string& t) { std::swap(t['A'], t['B']); });
  const std::vector<std::string> q = {"-C", dir.str(), "ac", "--tech", "S", "--out", "+5", "--format", "csv"};
  EXPECT_EQ(from_csv(run_kxfind(q).out), (std::vector<Listed>{{"exact", "A1", {}}, {"exact", "B1", {}}}));
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before the next run reads it.
  std::ofstream(dir.path() / "OPTIONS.CTL", std::ios::binary) << ctl;
  EXPECT_EQ(from_csv(run_kxfind(q).out), (std::vector<Listed>{{"exact", "B1", {}}, {"exact", "A1", {}}}));
  // The tables are put back when the run ends.
  EXPECT_FALSE(runtime::localisation().collate);
}

TEST(KxfindLocalisation, OptionsCtlHoldsForTheWholeScan) {
  // More models than one chunk of the scan: a collating table under which L and S are
  // the same letter lists every L model for S, in every chunk.
  TempDir dir;
  std::vector<AcModel> models;
  // Five models more than a chunk holds, so that the scan has to go on into a second one. Adding
  // the index to 100000 makes the numbers different from one another.
  for (size_t i = 0; i < CatalogSource::kChunk + 5; ++i)
    models.push_back({.model = "L" + std::to_string(100000 + i), .outs = {{'+', 5, 100}}, .tech = 'L'});
  write_catalog(dir.path(), models);
  const std::vector<std::string> q = {"-C", dir.str(), "ac", "--tech", "S", "--out", "+5", "--format", "csv"};
  // Without the file L and S are different letters, so none of the models answers a query for S.
  EXPECT_EQ(run_kxfind(q).status, kNoneListed);
  std::ofstream(dir.path() / "OPTIONS.CTL", std::ios::binary) << options_ctl([](std::string& t) { t['L'] = 'S'; });
  const Result r = run_kxfind(q);
  EXPECT_EQ(r.status, kListed);
  // The count is what proves the point: were the table in force for the first chunk alone, five
  // rows would be absent here.
  EXPECT_EQ(from_csv(r.out).size(), models.size());
}

TEST(KxfindLocalisation, OptionsCtlOrdersTheTableOfALookUp) {
  // The not-found list shows the catalog's numbers in the order of the selector's table,
  // which its collating table makes: B before A here.
  TempDir dir;
  // Three models are fewer than the 13 of a page, so the not-found list shows the whole catalog
  // and its order can be read off directly.
  write_catalog(dir.path(), std::vector<AcModel>{{.model = "A1", .outs = {{'+', 5, 100}}},
                                                 {.model = "B1", .outs = {{'+', 5, 100}}},
                                                 {.model = "C1", .outs = {{'+', 5, 100}}}});
  const std::vector<std::string> q = {"-C", dir.str(), "model", "Z", "--type", "ac", "--format", "json"};
  EXPECT_EQ(json::parse(run_kxfind(q).out)["nearby"]["ac"], json::array({"A1", "B1", "C1"}));
  std::ofstream(dir.path() / "OPTIONS.CTL", std::ios::binary)
      << options_ctl([](std::string& t) { std::swap(t['A'], t['B']); });
  EXPECT_EQ(json::parse(run_kxfind(q).out)["nearby"]["ac"], json::array({"B1", "A1", "C1"}));
  // The look-up searches the table in that same order.
  const Result found = run_kxfind({"-C", dir.str(), "model", "a1", "--type", "ac", "--format", "csv"});
  EXPECT_EQ(found.status, kListed) << found.err;
}

TEST(KxfindLocalisation, OptionsCtlMakesTheLookUpFindTheFirstOfCollatedEqualNumbers) {
  // A collating table under which 1 and 2 are the same: A2 is found as the first number
  // equal to it in the selector's table, A1 (record 1), not where the key file has A2.
  TempDir dir;
  // The outputs differ, +5 for one and +12 for the other, so neither model answers the query made
  // from the other. The first row therefore tells which of the two was found.
  write_catalog(dir.path(), std::vector<AcModel>{{.model = "A1", .outs = {{'+', 5, 100}}},
                                                 {.model = "A2", .outs = {{'+', 12, 100}}}});
  const std::vector<std::string> q = {"-C", dir.str(), "model", "A2", "--type", "ac", "--format", "csv"};
  EXPECT_EQ(csv_rows(run_kxfind(q).out).at(1).at(2), "A2");
  // Entry 2 now holds 1, so A2 and A1 compare as equal while the bytes in the catalog stay as they
  // were.
  std::ofstream(dir.path() / "OPTIONS.CTL", std::ios::binary) << options_ctl([](std::string& t) { t['2'] = '1'; });
  const Result r = run_kxfind(q);
  EXPECT_EQ(r.status, kListed) << r.err;
  EXPECT_EQ(csv_rows(r.out).at(1).at(2), "A1");
}

TEST(KxfindLocalisation, OptionsCtlLettersUpperCaseTheTypedNumber) {
  // With OPTIONS.CTL's letters a typed "ä" is upper-cased to the "Ä" the catalog holds
  // (code page 437 0x84 and 0x8E); with the default letters it stays, and is not found.
  TempDir dir;
  // The X also ends the escape. A hexadecimal digit right after \x8E would be read as part of it.
  write_catalog(dir.path(), std::vector<AcModel>{{.model = "\x8EX1", .outs = {{'+', 5, 100}}}});
  const std::vector<std::string> q = {"-C", dir.str(), "model", "\u00e4x1", "--type", "ac", "--format", "csv"};
  // The default letters have no pair for this character, so the typed byte 0x84 stays and does not
  // equal the 0x8E in the record.
  EXPECT_EQ(run_kxfind(q).status, kNoneListed);
  std::ofstream(dir.path() / "OPTIONS.CTL", std::ios::binary)
      << options_ctl([](std::string&) {}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x8E", "abcdefghijklmnopqrstuvwxyz\x84");
  const Result r = run_kxfind(q);
  EXPECT_EQ(r.status, kListed) << r.out << r.err;
  // The number comes back as the record holds it, in upper case, and converted from code page 437
  // to UTF-8.
  EXPECT_EQ(csv_rows(r.out).at(1).at(2), "\u00c4X1");
}

TEST_F(KxfindTest, LookedUpDcModelTakesItsOwnInput) {
  // D-12W's own input is 12: the 24 V models are not listed, D-12N is.
  const Result r = kxfind({"model", "D-12W", "--format", "csv"});
  ASSERT_EQ(r.status, kListed) << r.err;
  // Asks the selector for 12 V, the input of D-12W itself, and not for a voltage within its range
  // 18-36.
  std::vector<Listed> expected = selector_dc(dir_->path(), 12, {p12, m12});
  // The looked-up model first, then the others without it.
  std::erase_if(expected, [](const Listed& l) { return l.model == "D-12W"; });
  // selector_dc knows of no looked-up model, so its list is rebuilt here: D-12W is taken out
  // wherever it stood, if it was there, and put back in front. The rest keeps the selector's
  // order.
  expected.insert(expected.begin(), {"exact", "D-12W", {}});
  EXPECT_EQ(from_csv(r.out), without_served(expected));
}

// A DC/DC model with INPUT 0 and an INPUT_RANGE is looked up with its own input, 0 V: its
// lists hold the other range-only models, whatever their range, and the heading says so
// (stderr for CSV and JSON). Not for INPUT 0 without a range, nor a range beside an input.
TEST(KxfindInputZero, ALookUpOfARangeOnlyModelSaysItSearchesInput0) {
  TempDir dir;
  write_catalog(dir.path(), std::vector<DcModel>{
                                {.model = "R-18", .outs = {{'+', 12, 100}}, .input = 0, .range = "18-36", .watts = "3"},
                                {.model = "R-36", .outs = {{'+', 12, 100}}, .input = 0, .range = "36-72", .watts = "4"},
                                {.model = "N-24", .outs = {{'+', 12, 100}}, .input = 24, .range = "18-36", .watts = "5"},
                                {.model = "Z-0", .outs = {{'+', 12, 100}}, .input = 0, .watts = "6"},
                            });
  const std::string heading = "R-18 has INPUT 0 and INPUT_RANGE 18-36: its lists search input 0 V, which every "
                              "range-only model takes";
  const Result table = run_kxfind({"-C", dir.str(), "model", "R-18"});
  EXPECT_EQ(table.status, kListed) << table.err;
  EXPECT_TRUE(table.out.starts_with(heading + "\n\nExact match list: 3 models\n")) << table.out;
  EXPECT_EQ(models_from_table(table.out), (ListedModels{{"R-18", "R-36", "Z-0"}, {}}));
  EXPECT_TRUE(table.err.empty()) << table.err;
  for (const char* format : {"csv", "json"}) {
    const Result r = run_kxfind({"-C", dir.str(), "model", "R-18", "--format", format});
    EXPECT_EQ(r.status, kListed);
    EXPECT_EQ(r.err, "kxfind: " + heading + "\n");
  }
  for (const char* other : {"N-24", "Z-0"}) {
    const Result r = run_kxfind({"-C", dir.str(), "model", other});
    EXPECT_TRUE(r.out.starts_with("Exact match list: ")) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

struct NotFoundCase {
  std::string name;
  std::string typed;
  std::string first, last;  // the first and last of the 13 numbers
};

// A catalog of 20 models, M00 to M19: more than one page of 13.
class KxfindNotFoundTest : public ::testing::TestWithParam<NotFoundCase> {
 protected:
  // Written once for all the cases, which is sound because each of them just reads it.
  static void SetUpTestSuite() {
    big = new TempDir;
    std::vector<AcModel> m;
    // The numbers have two digits throughout, so sorting them as text gives M00 to M19 in counting
    // order and the expected pages can be worked out by hand.
    for (int i = 0; i < 20; ++i)
      m.push_back({.model = "M" + std::string(i < 10 ? "0" : "") + std::to_string(i), .outs = {{'+', 5, 100}}});
    write_catalog(big->path(), m);
  }
  static void TearDownTestSuite() {
    delete big;
    big = nullptr;
  }
  static TempDir* big;
};
TempDir* KxfindNotFoundTest::big = nullptr;

TEST_P(KxfindNotFoundTest, ThirteenNumbersFromWhereItWouldSort) {
  const NotFoundCase& c = GetParam();
  const Result r = run_kxfind({"-C", big->str(), "model", c.typed, "--type", "ac", "--format", "csv"});
  EXPECT_EQ(r.status, kNoneListed);
  const auto rows = csv_rows(r.out);
  // The header and 13 numbers. This is an ASSERT because rows[13] is read below.
  ASSERT_EQ(rows.size(), 14u) << r.out;
  EXPECT_EQ(rows[1][2], c.first);
  EXPECT_EQ(rows[13][2], c.last);
  const Result table = run_kxfind({"-C", big->str(), "model", c.typed, "--type", "ac"});
  EXPECT_NE(table.out.find("not in the catalog"), std::string::npos);
}

// M035 sorts between M03 and M04, so the page runs from M04 to M16. After M105 come just the nine
// numbers M11 to M19, too few for a page, so it moves back to the last 13 of the 20 and begins at
// M07. Z, after all of them, gives the same page.
INSTANTIATE_TEST_SUITE_P(Cases, KxfindNotFoundTest,
                         ::testing::Values(NotFoundCase{"BetweenTwo", "M035", "M04", "M16"},
                                           NotFoundCase{"BeforeAll", "A", "M00", "M12"},
                                           NotFoundCase{"AmongTheLastTwelve", "M105", "M07", "M19"},
                                           NotFoundCase{"AfterAllOpensTheLastPage", "Z", "M07", "M19"}),
                         [](const auto& info) { return info.param.name; });

// A typed number longer than a model number is in no catalog, even when its first 15
// characters are one: it is answered as not found, its not-found list and suggestions
// made from those 15 characters, both through the key files and through loaded tables (an
// OPTIONS.CTL that changes no letter the numbers hold makes kxfind load them).
TEST(KxfindLongNumber, IsNotFoundAndPlacedByItsFirst15Characters) {
  TempDir dir;
  std::vector<AcModel> m;
  for (const char* n : {"A-1", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNZ", "B-1"}) m.push_back({.model = n, .outs = {{'+', 5, 100}}});
  write_catalog(dir.path(), m);
  // Compared whole, it is too far from any number to look like one.
  const std::string typed = "  abcdefghijklmnopqrstuvwxyz";
  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded tables" : "key files");
    if (loaded) std::ofstream(dir.path() / "OPTIONS.CTL", std::ios::binary) << options_ctl([](std::string& t) { std::swap(t['#'], t['$']); });
    const Result r = run_kxfind({"-C", dir.str(), "model", typed, "--type", "ac"});
    EXPECT_EQ(r.status, kNoneListed) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(r.out.starts_with(typed + ": not in the catalog\ndid you mean: ABCDEFGHIJKLMNO, ABCDEFGHIJKLMNZ\n"))
        << r.out;
    const json doc = json::parse(run_kxfind({"-C", dir.str(), "model", typed, "--type", "ac", "--format", "json"}).out);
    EXPECT_EQ(doc["query"]["model"], typed);
    EXPECT_FALSE(doc["in_catalog"].get<bool>());
    EXPECT_EQ(doc["nearby"]["ac"], json::array({"A-1", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNZ", "B-1"}));
  }
}

// What main() runs: an exception from anywhere in a run (here the output stream failing
// in the middle of the lists) is one "kxfind: ..." line and status 3, not the program's
// abort.
TEST_F(KxfindTest, AnythingThrownIsReportedWithStatus3) {
  struct Refusing : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  } refusing;
  std::ostream out(&refusing);
  out.exceptions(std::ios::badbit | std::ios::failbit);
  std::ostringstream err;
  const std::vector<std::string> args = {"-C", dir_->str(), "ac", "--tech", "S", "--out", "+5"};
  EXPECT_THROW(run(args, out, err), std::ios_base::failure);
  out.clear();
  err.str("");
  EXPECT_EQ(run_guarded(args, out, err), kCatalogProblem);
  const std::string said = err.str();
  EXPECT_TRUE(said.starts_with("kxfind: ")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// An output that no model of the catalog has, whatever its technology or input: said on
// stderr (each once), then every output the catalog's models have on one line. Nothing
// more when some model has each output asked, listed or not.
TEST_F(KxfindTest, AnOutputNoModelHasIsSaidWithTheOutputsThere) {
  const std::string ac_there = "kxfind: the outputs AC/DC models have: +5, +12, +15, -12, -15 V\n";
  const std::string dc_there = "kxfind: the outputs DC/DC models have: +5, +12, -12 V\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  for (const Case& c : {
           Case{{"ac", "--tech", "S", "--out", "+7"}, kNoneListed, "kxfind: no AC/DC model has a +7 V output\n" + ac_there},
           Case{{"ac", "--tech", "S", "--out", "+5", "--out", "+7", "--out", "±7", "--out", "-5"}, kNoneListed,
                "kxfind: no AC/DC model has a +7 V output\nkxfind: no AC/DC model has a -7 V output\n"
                "kxfind: no AC/DC model has a -5 V output\n" + ac_there},
           Case{{"dc", "--input", "24", "--out", "-5", "--format", "csv"}, kNoneListed,
                "kxfind: no DC/DC model has a -5 V output\n" + dc_there},
           // Some model has the output: another technology's, another input's, one that
           // carries less than asked, one listed.
           Case{{"ac", "--tech", "L", "--out", "+15"}, kNoneListed, ""},
           Case{{"dc", "--input", "999", "--out", "+12"}, kNoneListed, ""},
           Case{{"ac", "--tech", "S", "--out", "+12@50A"}, kNoneListed, ""},
           Case{{"ac", "--tech", "S", "--out", "+15", "--out", "-15"}, kListed, ""},
           // A near miss listed does not hide the output that none has.
           Case{{"ac", "--tech", "S", "--out", "+5", "--out", "+7", "--near-misses"}, kListed,
                "kxfind: no AC/DC model has a +7 V output\n" + ac_there}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = kxfind(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(KxfindTest, NotInEitherCatalog) {
  const Result r = kxfind({"model", "NOSUCH"});
  EXPECT_EQ(r.status, kNoneListed);
  EXPECT_NE(r.out.find("NOSUCH: not in the catalog"), std::string::npos);
  EXPECT_NE(r.out.find("AC/DC model numbers"), std::string::npos);
  EXPECT_NE(r.out.find("DC/DC model numbers"), std::string::npos);
  const json doc = json::parse(kxfind({"model", "NOSUCH", "--format", "json"}).out);
  EXPECT_FALSE(doc["in_catalog"].get<bool>());
  // Each catalog holds fewer models than a page of 13, so all of them are shown: 12 here and 8 for
  // DC/DC. These counts change when a model is added to ac_models() or dc_models().
  EXPECT_EQ(doc["nearby"]["ac"].size(), 12u);
  EXPECT_EQ(doc["nearby"]["dc"].size(), 8u);
}

TEST_F(KxfindTest, CsvCarriesTheDumpsColumnsAndTheMemo) {
  const Result r = kxfind({"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--format", "csv", "--list", "exact"});
  const auto rows = csv_rows(r.out);
  ASSERT_GT(rows.size(), 1u);
  // The two columns kxfind adds stand before those of the dump, so the model number is field 2 and
  // the first output starts at field 3. An output takes three fields, which puts the two ratings
  // at 5 and 8.
  std::vector<std::string> head{"LIST", "POSITION"};
  for (const app::Column& c : app::ac_columns()) head.push_back(c.name);
  EXPECT_EQ(rows[0], head);
  bool found = false;
  for (const auto& row : rows) {
    if (row[2] != "S-512-B") continue;
    found = true;
    EXPECT_EQ(row.back(), "Fan cooled, \"quiet\"");
    EXPECT_EQ(row[3], "+");
    // The model has 300 as its first rating, printed as amperes with two decimals.
    EXPECT_EQ(row[5], "3.00");
    EXPECT_EQ(row[8], "1.00");
  }
  EXPECT_TRUE(found);
  // The memo of A-512 holds a line break: one memo line each, as kxcat dump writes it.
  const Result a = kxfind({"ac", "--tech", "S", "--out", "+12", "--out", "+5", "--format", "csv"});
  // Stays false when A-512 is not listed, so the check below fails for an absent row as well as
  // for a wrong memo.
  bool broke = false;
  for (const auto& row : csv_rows(a.out))
    if (row[2] == "A-512") broke = row.back() == "a\nb";
  EXPECT_TRUE(broke);
  // Every row carries its own model's memo, the empty ones included.
  const Result all = kxfind({"ac", "--tech", "S", "--out", "+5", "--format", "csv"});
  const auto all_rows = csv_rows(all.out);
  ASSERT_GT(all_rows.size(), 4u);
  // Starts at 1 to pass over the header. The trace names the model in any failure, since one loop
  // checks them all.
  for (size_t k = 1; k < all_rows.size(); ++k) {
    const auto& row = all_rows[k];
    SCOPED_TRACE(row[2]);
    size_t m = 0;
    while (m < ac_models().size() && ac_models()[m].model != row[2]) ++m;
    // The search above ends at the size of the list for an unknown number. Leaving the test here
    // keeps kAcMemos[m] within its bounds.
    ASSERT_LT(m, ac_models().size());
    // Works because both lists use the same index. A memo carried over from the row before would
    // show at the many models whose memo is empty.
    EXPECT_EQ(row.back(), kAcMemos[m]);
  }
}

TEST_F(KxfindTest, JsonFieldsAreNumbersAndUtf8) {
  const Result r = kxfind({"ac", "--tech", "S", "--out", "+5", "--format", "json"});
  const json doc = json::parse(r.out);
  bool found = false;
  for (const json& m : doc["exact"]) {
    // S-5 is the model with one output and a memo outside ASCII, so a single row shows the empty
    // output fields, the numbers and the conversion to UTF-8.
    if (m["MODEL"] != "S-5") continue;
    found = true;
    EXPECT_TRUE(m["VOLTS1"].is_number_integer());
    EXPECT_EQ(m["VOLTS1"], 5);
    // 1000 hundredths of an ampere, given as the number 10 and not as text.
    EXPECT_DOUBLE_EQ(m["RATING1"].get<double>(), 10.0);
    EXPECT_TRUE(m["POLARITY2"].is_null());  // beyond OUTS
    EXPECT_EQ(m["OUTS"], 1);
    // WATTS stays a string, unlike the volts and the ratings, so a blank one such as that of
    // S-BLANKW need not be turned into a number.
    EXPECT_EQ(m["WATTS"], "50");
    EXPECT_EQ(m["COMMENTS"], "Input 90-264 VAC ±10%");
    EXPECT_EQ(m["served_by"], json::array({1}));
  }
  // Without this the test would pass if S-5 were not listed, since the checks in the loop would
  // not run.
  EXPECT_TRUE(found);
}

TEST_F(KxfindTest, TableCutsNothing) {
  const Result r = kxfind({"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--list", "exact"});
  size_t at = r.out.find("S-BIG");
  ASSERT_NE(at, std::string::npos);
  // Takes the text from the model number to the end of its line, so that a value in another row
  // cannot satisfy the checks.
  const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  // The largest rating in the catalog, 9999999 hundredths, needs all of its digits in the column.
  EXPECT_NE(line.find("99999.99A"), std::string::npos) << line;
  EXPECT_NE(line.find("32767"), std::string::npos) << line;
  EXPECT_NE(line.find("99999"), std::string::npos) << line;
  // mA ratings with their unit; a blank WATTS shows blanks, not 00000.
  EXPECT_NE(r.out.find("500mA"), std::string::npos);
  at = r.out.find("S-BLANKW");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) - at).find("00000"), std::string::npos);
}

TEST_F(KxfindTest, ListChoiceAndLimit) {
  const std::vector<Listed> all = selector_ac(dir_->path(), 'S', {p5, p12});
  std::vector<Listed> exact, alternate;
  // The served outputs are left out, because the lists are compared with CSV output, which is read
  // without them.
  for (const Listed& l : all) (l.list == "exact" ? exact : alternate).push_back({l.list, l.model, {}});
  const std::vector<std::string> q = {"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--format", "csv"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = q;
    a.insert(a.end(), extra.begin(), extra.end());
    return from_csv(kxfind(a).out);
  };
  EXPECT_EQ(with({"--list", "exact"}), exact);
  EXPECT_EQ(with({"--list", "alternate"}), alternate);
  ASSERT_GE(exact.size(), 3u);
  std::vector<Listed> limited(exact.begin(), exact.begin() + 2);
  if (!alternate.empty()) limited.push_back(alternate[0]);
  // The limit holds for each list by itself and not for the two together: with two or more models
  // in both, a limit of 2 gives four rows.
  EXPECT_EQ(with({"--limit", "2"}).size(), std::min<size_t>(2, exact.size()) + std::min<size_t>(2, alternate.size()));
  EXPECT_EQ(with({"--limit", "2", "--list", "exact"}), std::vector<Listed>(exact.begin(), exact.begin() + 2));
  // Only exact models exist for +5 alone among... none: the alternate list of -12 alone.
  const Result none = kxfind({"dc", "--input", "24", "--out", "+12", "--out", "-12", "--out", "+5", "--list",
                              "alternate"});
  // The status speaks of the list that was asked for. D-T3 is the one DC/DC model with three
  // outputs, and they are just the three asked, so no model has an output to spare and the
  // alternate list is empty.
  EXPECT_EQ(none.status, kNoneListed);
}

TEST_F(KxfindTest, LeastCurrentsAreAssigned) {
  // S-55 has +5 outputs of 12 A and 2 A: +5@1A and +5@10A are both met.
  const Result r = kxfind({"ac", "--tech", "S", "--out", "+5@1A", "--out", "+5@10A", "--format", "json"});
  ASSERT_EQ(r.status, kListed) << r.err;
  const json doc = json::parse(r.out);
  ASSERT_EQ(doc["exact"].size(), 1u) << r.out;
  EXPECT_EQ(doc["exact"][0]["MODEL"], "S-55");
  // Entry k names the output that serves request k. Had the 1 A request taken the first output, of
  // 12 A, the 10 A request would be left with the 2 A one and the model would fail, so the outputs
  // have to be assigned with all requests in view.
  EXPECT_EQ(doc["exact"][0]["served_by"], json::array({2, 1}));
  EXPECT_DOUBLE_EQ(doc["query"]["outputs"][1]["least_amperes"].get<double>(), 10.0);
  // 500 mA meets 0.5 A, not 501 mA.
  EXPECT_EQ(from_csv(kxfind({"ac", "--tech", "S", "--out", "+5@500mA", "--out", "+12", "--format", "csv",
                             "--list", "exact"})
                         .out)
                .size(),
            from_csv(kxfind({"ac", "--tech", "S", "--out", "+5@0.5A", "--out", "+12", "--format", "csv",
                             "--list", "exact"})
                         .out)
                .size());
  const auto strict = from_csv(
      kxfind({"ac", "--tech", "S", "--out", "+5@501mA", "--out", "+12", "--format", "csv", "--list", "exact"}).out);
  // S-MA holds 50000 hundredths of a milliampere, that is 500 mA. That is enough for 0.5 A and one
  // milliampere short here.
  for (const Listed& l : strict) EXPECT_NE(l.model, "S-MA");
}

// expect is looked for as a part of the account and need not be all of it, which lets a case leave
// out the position in a list.
struct WhyCase {
  std::string name;
  std::vector<std::string> query;
  std::string model;
  std::string expect;  // in the account
};

class KxfindWhyNotTest : public KxfindTest, public ::testing::WithParamInterface<WhyCase> {};

TEST_P(KxfindWhyNotTest, NamesTheRule) {
  const WhyCase& c = GetParam();
  std::vector<std::string> args = c.query;
  args.insert(args.end(), {"--why-not", c.model, "--format", "json"});
  const Result r = kxfind(args);
  const json doc = json::parse(r.out);
  const json& w = doc.at("why_not");
  // The account comes either as a place in a list or as reasons. Both are joined into one string,
  // with a bar before each reason, so that a single search serves every case.
  std::string text = w.contains("listed") ? w["listed"].get<std::string>() : "";
  for (const json& reason : w["reasons"]) text += "|" + reason.get<std::string>();
  // A model outside the catalog has a flag in the JSON and no reason to search for, so the words
  // are put in here.
  if (!w["in_catalog"].get<bool>()) text = "not in the catalog";
  EXPECT_NE(text.find(c.expect), std::string::npos) << text;
  // The table form says the same on its last line.
  std::vector<std::string> t = c.query;
  t.insert(t.end(), {"--why-not", c.model});
  // Asks just that the table output names the model; the wording of the account is checked on the
  // JSON above.
  EXPECT_NE(kxfind(t).out.find(c.model), std::string::npos);
}

const std::vector<std::string> kAc512 = {"ac", "--tech", "S", "--out", "+5", "--out", "+12"};
const std::vector<std::string> kDc24 = {"dc", "--input", "24", "--out", "±12"};

// A --why-not number not in the catalog searched: said so, the numbers of that catalog that
// look like it on stderr in every format (and in the JSON account), and the status the
// search's own: 0, models being listed. A number like none of them adds no line.
TEST_F(KxfindTest, WhyNotANumberNotThereSuggestsOnStderr) {
  struct Case {
    std::vector<std::string> search;
    std::string type;  // the catalog searched
    std::string typed;
    bool any;  // whether some number looks like it
  };
  for (const Case& c : {Case{kAc512, "ac", "S-512-C", true}, Case{kAc512, "ac", "D-12W", false},
                        Case{{"model", "S-512-B"}, "ac", "s-51", true}, Case{kDc24, "dc", "D-12X", true},
                        Case{kDc24, "dc", "QQQQQQQQ", false}}) {
    // The numbers model gives for it in that catalog, after "did you mean: ".
    std::string suggested;
    std::istringstream model(kxfind({"model", c.typed, "--type", c.type}).out);
    for (std::string line; std::getline(model, line);)
      if (line.starts_with("did you mean: ")) suggested = line.substr(14);
    EXPECT_EQ(!suggested.empty(), c.any) << c.typed;
    for (const char* format : {"table", "csv", "json"}) {
      std::vector<std::string> args = c.search;
      args.insert(args.end(), {"--why-not", c.typed, "--format", format});
      SCOPED_TRACE(::testing::PrintToString(args));
      const Result r = kxfind(args);
      EXPECT_EQ(r.status, kListed);
      const std::string said = suggested.empty() ? "" : "kxfind: did you mean: " + suggested + "\n";
      const std::string not_there = c.typed + ": not in the catalog";
      if (std::string(format) == "table") {
        EXPECT_EQ(r.err, said);
        EXPECT_TRUE(r.out.ends_with("\n" + not_there + "\n")) << r.out;
      } else if (std::string(format) == "csv") {
        EXPECT_EQ(r.err, "kxfind: " + not_there + "\n" + said);
      } else {
        EXPECT_EQ(r.err, said);
        const json doc = json::parse(r.out);
        const json& w = doc.at("why_not");
        EXPECT_FALSE(w.at("in_catalog").get<bool>());
        std::string listed;
        for (const json& m : w.at("suggestions")) listed += (listed.empty() ? "" : ", ") + m.get<std::string>();
        EXPECT_EQ(listed, suggested);
      }
    }
  }
}

// TwiceTheSameOutput: S-512-A has a single +12, the first request takes it and the second finds
// none. ListedAlternate: S-4 and S-51212 both have +5, +12 and outputs to spare, and 45 W comes
// before 100 W, so S-51212 is second. InputWithoutRange: D-12N has no range, so its own 12 V is
// all it accepts.
INSTANTIATE_TEST_SUITE_P(
    Rules, KxfindWhyNotTest,
    ::testing::Values(WhyCase{"Technology", kAc512, "L-512", "technology L, S asked"},
                      WhyCase{"TooFewOutputs", kAc512, "S-5", "too few outputs: 1, 2 asked"},
                      WhyCase{"NoFreeOutput", kAc512, "S-512N", "no free output for +12 (requested output 2)"},
                      WhyCase{"TwiceTheSameOutput", {"ac", "--tech", "S", "--out", "+12", "--out", "+12"}, "S-512-A",
                              "no free output for +12 (requested output 2)"},
                      WhyCase{"ListedExact", kAc512, "S-512-A", "exact list, position "},
                      WhyCase{"ListedAlternate", kAc512, "S-51212", "alternate list, position 2"},
                      WhyCase{"Current", {"ac", "--tech", "S", "--out", "+5@5A", "--out", "+12"}, "S-512-B",
                              "no output for +5@5A carries the current asked"},
                      WhyCase{"InputOutsideRange", kDc24, "D-48W", "input 48 V, range 36-72: 24 V asked"},
                      WhyCase{"InputWithoutRange", kDc24, "D-12N", "input 12 V, no input range: 24 V asked"},
                      WhyCase{"InputAboveRange", {"dc", "--input", "250", "--out", "+12"}, "D-100",
                              "input 100 V, range 100-200: 250 V asked"},
                      WhyCase{"NotInCatalog", kAc512, "NOSUCH", "not in the catalog"}),
    [](const auto& info) { return info.param.name; });

TEST_F(KxfindTest, NearMissesFailExactlyOneRule) {
  const Result r = kxfind({"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--near-misses", "--format", "json"});
  const json doc = json::parse(r.out);
  std::map<std::string, std::string> near;
  // Keyed by model number, which is unique in ac_models(), so no near miss hides another.
  for (const json& m : doc["near_misses"]) near[m["MODEL"]] = m["rule"];
  // L-512 fails only the technology; S-512N only its +12; S-5 lacks its +12 for want of a
  // second output.
  EXPECT_EQ(near["L-512"], "technology L, S asked");
  EXPECT_EQ(near["S-512N"], "no free output for +12 (requested output 2)");
  // Too few outputs and the request left over because of it are one shortfall told in two ways, so
  // both appear in the rule and the model still counts as a near miss.
  EXPECT_EQ(near["S-5"], "too few outputs: 1, 2 asked; no free output for +12 (requested output 2)");
  // The look-ups above insert an empty entry for a model that is not there, so the sizes agree
  // only if all three were listed. No limit is given, so the total and the rows printed must
  // match.
  EXPECT_EQ(doc["query"]["near_total"], near.size());
  // Asked +5, +12 and +15, S-5 lacks two outputs: no near miss; S-512-A lacks one.
  const json three = json::parse(
      kxfind({"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--out", "+15", "--near-misses", "--format", "json"})
          .out);
  std::map<std::string, std::string> near3;
  for (const json& m : three["near_misses"]) near3[m["MODEL"]] = m["rule"];
  // Absence is tested with count, because the subscript would add the very entry it looks for.
  EXPECT_EQ(near3.count("S-5"), 0u);
  EXPECT_EQ(near3["S-512-A"], "too few outputs: 2, 3 asked; no free output for +15 (requested output 3)");
  // Listed models are not near misses.
  EXPECT_EQ(near.count("S-512-A"), 0u);
  // For ±12 at 24 V, D-48W fails only the input; D-18 fails the input and both outputs.
  const json dc = json::parse(kxfind({"dc", "--input", "24", "--out", "±12", "--near-misses", "--format", "json"}).out);
  std::map<std::string, std::string> dnear;
  for (const json& m : dc["near_misses"]) dnear[m["MODEL"]] = m["rule"];
  EXPECT_EQ(dnear.count("D-48W"), 1u);
  EXPECT_EQ(dnear.count("D-18"), 0u);
}

TEST_F(KxfindTest, CompareMarksTheDifferingFields) {
  const Result r = kxfind({"compare", "S-512-A", "S-512-B", "--format", "json"});
  ASSERT_EQ(r.status, kListed) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["models"].size(), 2u);
  const std::vector<std::string> differing = doc["differing"];
  EXPECT_EQ(differing, (std::vector<std::string>{"MODEL", "RATING1", "MARK_C", "MARK_T", "COMMENTS"}));
  const Result t = kxfind({"compare", "S-512-A", "S-512-B"});
  EXPECT_NE(t.out.find("\n*  RATING1 "), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("\n   WATTS "), std::string::npos) << t.out;
  // Models of different catalogs cannot be compared: said with each one's catalog.
  const Result mixed = kxfind({"compare", "S-512-A", "D-12W"});
  EXPECT_EQ(mixed.status, kNoneListed);
  EXPECT_EQ(mixed.err, "kxfind: the models compared must all be AC/DC or all DC/DC: S-512-A is AC/DC, D-12W is DC/DC\n");
  EXPECT_EQ(mixed.out, "");
  EXPECT_EQ(kxfind({"compare", "D-12W", "D-12N"}).status, kListed);
}

// names is a part of the message and not the whole of it. It has to point at the option or
// argument at fault, so that a refusal for some other reason does not pass.
struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string names;  // the message names this
};

class KxfindUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Usage errors come before any file is read: the directory does not exist, and the status
// is still 2.
TEST_P(KxfindUsageTest, RefusedBeforeAnyFileIsRead) {
  // These two arguments come first, which is why the cases that name an argument by position count
  // from 3: in model followed by a bad byte, the byte is argument 4. They are also the first -C of
  // the case that gives it twice.
  std::vector<std::string> args = {"-C", "/nonexistent/kxfind"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Result r = run_kxfind(args);
  // Had a file been tried first, the absent directory would have given kCatalogProblem instead.
  EXPECT_EQ(r.status, kUsage) << r.err;
  EXPECT_NE(r.err.find(GetParam().names), std::string::npos) << r.err.substr(0, 500);
  EXPECT_TRUE(r.out.empty());
  // One short line of UTF-8, whatever was typed.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 500);
  // Holds for the cases with 100000 characters too, so it fails if an argument is quoted at full
  // length.
  EXPECT_LT(r.err.size(), 400u);
  EXPECT_TRUE(is_utf8(r.err)) << r.err.substr(0, 500);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KxfindUsageTest,
    ::testing::Values(UsageCase{"NoCommand", {}, "no command"},
                      UsageCase{"UnknownCommand", {"find"}, "find: unknown command"},
                      UsageCase{"NoTech", {"ac", "--out", "+5"}, "needs --tech"},
                      UsageCase{"BadTech", {"ac", "--tech", "X", "--out", "+5"}, "--tech X: accepted: S"},
                      UsageCase{"NoOut", {"ac", "--tech", "S"}, "needs at least one --out"},
                      UsageCase{"BadOut", {"ac", "--tech", "S", "--out", "+5V"}, "--out +5V"},
                      UsageCase{"ZeroVolts", {"ac", "--tech", "S", "--out", "0"}, "--out 0"},
                      UsageCase{"SixOutputs",
                                {"ac", "--tech", "S", "--out", "5", "--out", "5", "--out", "5", "--out", "5",
                                 "--out", "±5"},
                                "at most 5 outputs, 6 given"},
                      UsageCase{"FourDcOutputs", {"dc", "--input", "24", "--out", "±5", "--out", "±12"},
                                "at most 3 outputs"},
                      UsageCase{"CurrentWithoutUnit", {"ac", "--tech", "S", "--out", "+5@10"}, "A or mA"},
                      UsageCase{"NoInput", {"dc", "--out", "+5"}, "needs --input"},
                      UsageCase{"BadInput", {"dc", "--input", "24V", "--out", "+5"}, "--input 24V"},
                      UsageCase{"TechWithDc", {"dc", "--input", "24", "--tech", "S", "--out", "+5"},
                                "--tech: not accepted by dc"},
                      UsageCase{"BadList", {"ac", "--tech", "S", "--out", "+5", "--list", "all"}, "--list all"},
                      UsageCase{"BadFormat", {"ac", "--tech", "S", "--out", "+5", "--format", "xml"}, "--format xml"},
                      UsageCase{"BadLimit", {"ac", "--tech", "S", "--out", "+5", "--limit", "0"}, "--limit 0"},
                      UsageCase{"MissingValue", {"ac", "--tech"}, "--tech: needs a value"},
                      UsageCase{"TwiceTech", {"ac", "--tech", "S", "--tech", "L", "--out", "5"}, "--tech: given twice"},
                      UsageCase{"ModelWithoutNumber", {"model"}, "needs the model number"},
                      UsageCase{"LongCompared", {"compare", "A", "ABCDEFGHIJKLMNOP"}, "at most 15 characters"},
                      UsageCase{"CompareOne", {"compare", "A"}, "at least two"},
                      UsageCase{"LongPattern", {"models", "[" + std::string(300, 'A') + "]"},
                                "\"[" + std::string(39, 'A') + "... (302 characters)\": a pattern has at most 256 characters"},
                      UsageCase{"BadType", {"model", "A", "--type", "ad"}, "--type ad"},
                      UsageCase{"UnknownOption", {"ac", "--tech", "S", "--out", "5", "--fast"}, "--fast: unknown option"},
                      // Every single-valued option once; --out alone may be repeated.
                      UsageCase{"TwiceDirectory", {"-C", "/tmp", "model", "A"}, "-C: given twice"},
                      UsageCase{"TwiceFormat", {"model", "A", "--format", "csv", "--format=json"}, "--format: given twice"},
                      UsageCase{"TwiceType", {"model", "A", "--type", "ac", "--type", "ac"}, "--type: given twice"},
                      UsageCase{"TwiceWhyNot", {"ac", "--tech", "S", "--out", "5", "--why-not", "A", "--why-not", "B"},
                                "--why-not: given twice"},
                      UsageCase{"TwiceNearMisses", {"ac", "--tech", "S", "--out", "5", "--near-misses", "--near-misses"},
                                "--near-misses: given twice"},
                      // Arguments that are not UTF-8 are named by position, their bytes escaped.
                      UsageCase{"ModelNotUtf8", {"model", "\xC9", "--format", "json"}, "argument 4 \"\\xC9\": is not UTF-8"},
                      UsageCase{"WhyNotNotUtf8", {"ac", "--tech", "S", "--out", "5", "--why-not", "\xFF"},
                                "argument 9 \"\\xFF\": is not UTF-8"},
                      UsageCase{"InlineValueNotUtf8", {"ac", "--tech=S\xB0", "--out", "5"}, "argument 4 \"--tech=S\\xB0\""},
                      UsageCase{"CompareNotUtf8", {"compare", "A", "B\xE2\x82"}, "argument 5 \"B\\xE2\\x82\""},
                      // An argument is quoted at most 40 characters, whatever its length.
                      UsageCase{"LongModelCut", {"compare", std::string(100000, 'A'), "B"},
                                std::string(40, 'A') + "... (100000 characters): a model number has at most 15"},
                      UsageCase{"LongOptionCut", {"ac", "--tech", "S", "--out", "5", "--" + std::string(5000, 'x')},
                                "--" + std::string(38, 'x') + "... (5002 characters): unknown option"},
                      UsageCase{"LongValueCut", {"ac", "--tech", std::string(300, 'Q'), "--out", "5"},
                                "--tech " + std::string(40, 'Q') + "... (300 characters): accepted"},
                      UsageCase{"ControlCharactersEscaped", {"ac", "--tech", "S\nL\t", "--out", "5"},
                                "--tech S\\nL\\t: accepted"}),
    [](const auto& info) { return info.param.name; });

TEST(KxfindUsage, HelpAndVersion) {
  // ac without its options is refused elsewhere in these tests, so this also shows that --help is
  // answered before the required options are checked.
  const Result help = run_kxfind({"ac", "--help"});
  EXPECT_EQ(help.status, kListed);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  const Result version = run_kxfind({"--version"});
  EXPECT_EQ(version.status, kListed);
  EXPECT_TRUE(version.out.starts_with("kxfind "));
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each case spoils one file of an intact AC/DC catalog and gives the words expected in the
// message, which must name that file as well.
struct Damage {
  std::string name;
  std::string file;
  // Applied to the file's bytes; an empty result removes the file.
  std::function<void(std::string&)> apply;
  std::string expect;  // in the message
};

class KxfindDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(KxfindDamageTest, Status3NamingTheFileAndNothingWritten) {
  TempDir dir;
  write_catalog(dir.path(), ac_models(), kAcMemos);
  const fs::path damaged = dir.path() / GetParam().file;
  // The whole file is changed in memory and written back, so a case can cut it short, alter a byte
  // or empty it to have it removed.
  std::string bytes = slurp(damaged);
  GetParam().apply(bytes);
  if (bytes.empty()) {
    fs::remove(damaged);
  } else {
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The names and contents of all files after the damage is done, to be compared once the query
  // has failed. A file added, removed or rewritten by the run would show.
  std::map<std::string, std::string> before;
  for (const auto& f : fs::directory_iterator(dir.path())) before[f.path().filename()] = slurp(f.path());
  // A dump in the current directory may be there from before, so its presence is compared before
  // and after rather than simply forbidden.
  const fs::path cwd_dump = fs::current_path() / "TAVORIN.DMP";
  const bool cwd_dump_before = fs::exists(cwd_dump);

  const Result r = run_kxfind({"-C", dir.str(), "ac", "--tech", "S", "--out", "+5"});
  EXPECT_EQ(r.status, kCatalogProblem) << r.out;
  EXPECT_NE(r.err.find(GetParam().file), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().expect), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  std::map<std::string, std::string> after;
  for (const auto& f : fs::directory_iterator(dir.path())) after[f.path().filename()] = slurp(f.path());
  // Compared as a single true or false, so a failure does not print the contents of the files.
  EXPECT_TRUE(before == after) << "the catalog directory changed";
  EXPECT_EQ(fs::exists(cwd_dump), cwd_dump_before);
}

// The catalog has 12 records, so a deleted count of 90 contradicts its own header. The cut of 10
// bytes leaves a beginning of the data file, while the cut of 40 from the end leaves the header
// whole and shortens the data behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxfindDamageTest,
    ::testing::Values(Damage{"DataFileMissing", "AC.DAT", [](std::string& b) { b.clear(); }, "AC.DAT"},
                      Damage{"KeyFileMissing", "AC.K01", [](std::string& b) { b.clear(); }, "KEY FILE MUST BE REBUILT"},
                      Damage{"MemoFileMissing", "AC.MEM", [](std::string& b) { b.clear(); }, "AC.MEM"},
                      Damage{"HeaderCut", "AC.DAT", [](std::string& b) { b.resize(10); }, "AC.DAT"},
                      // The header's key count no longer the declared one.
                      Damage{"KeyCount", "AC.DAT", [](std::string& b) { b[4] = 90; }, "key count 90"},
                      // More records deleted than the header counts records at all.
                      Damage{"DeletedCount", "AC.DAT", [](std::string& b) { b[9] = 90; }, "INVALID DATA FILE"},
                      // The last record cut short.
                      Damage{"RecordCut", "AC.DAT", [](std::string& b) { b.resize(b.size() - 40); }, "AC.DAT"}),
    [](const auto& info) { return info.param.name; });

// A memo chain that leads past the end of the memo file. The search reads the data file
// only; the memos of the models it lists are read afterwards, their chains checked then.
struct MemoDamage {
  std::string name;
  // Counted from 1, so the record is entry recno - 1 of ac_models().
  int32_t recno;  // whose memo link is damaged
  int status;
};
// gtest finds this function through the type's namespace and prints the case by its name. Without
// it the parameter would be shown as raw bytes.
void PrintTo(const MemoDamage& d, std::ostream* os) { *os << d.name; }

class KxfindMemoDamageTest : public ::testing::TestWithParam<MemoDamage> {};

TEST_P(KxfindMemoDamageTest, OnlyAListedModelsMemoStopsTheQuery) {
  TempDir dir;
  write_catalog(dir.path(), ac_models(), kAcMemos);
  const std::vector<std::string> query = {"-C", dir.str(), "ac", "--tech", "S", "--out", "+5", "--format", "csv"};
  // The output before any damage, for the unlisted model's case, where the damaged catalog must
  // give exactly the same.
  const Result intact = run_kxfind(query);
  ASSERT_EQ(intact.status, kListed) << intact.err;
  const fs::path dat = dir.path() / "AC.DAT";
  std::string bytes = slurp(dat);
  storage::DataHeader h;
  ASSERT_TRUE(storage::decode_header(storage::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), h));
  // A record starts with a deletion flag of one byte and the memo link follows it, hence the 1 at
  // the end. For record 5 that is the data offset plus four record lengths plus one.
  const size_t link_at = h.data_offset + static_cast<size_t>(GetParam().recno - 1) * h.record_length + 1;
  ASSERT_LE(link_at + 4, bytes.size());
  // The link is stored with its low byte first: 0x10 in the third of four bytes is 0x100000, the
  // 1048576 of the message.
  for (size_t k = 0; k < 4; ++k) bytes[link_at + k] = k == 2 ? '\x10' : '\0';  // block 0x100000
  std::ofstream(dat, std::ios::binary | std::ios::trunc) << bytes;

  const Result r = run_kxfind(query);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  if (GetParam().status == kCatalogProblem) {
    EXPECT_NE(r.err.find((dir.path() / "AC.MEM").string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("memo block 1048576 lies past the end of the file"), std::string::npos) << r.err;
    // The memo is read after the search has found its models, so this also requires that no row is
    // printed before the memos have been read.
    EXPECT_TRUE(r.out.empty()) << r.out;
  } else {
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(r.out, intact.out);
    // Shows that memos were read in this run at all, and that the damaged link was passed by
    // because its model was not listed.
    EXPECT_NE(r.out.find("Fan cooled"), std::string::npos);
  }
}

// The query asks for technology S with +5. S-512-B in record 1 meets it, while L-512 in record 5
// has the +5 but technology L.
INSTANTIATE_TEST_SUITE_P(Cases, KxfindMemoDamageTest,
                         ::testing::Values(MemoDamage{"ListedModel", 1, kCatalogProblem},  // S-512-B
                                           MemoDamage{"UnlistedModel", 5, kListed}),       // L-512
                         [](const auto& info) { return info.param.name; });

// A folder that holds one of the two catalogs: a look-up by number searches the one that
// is there; only a query that needs the other fails, naming it.
struct OneCatalogCase {
  std::string name;
  bool ac_there;  // else only the DC/DC catalog
  std::vector<std::string> args;
  int status;
  std::string in_err;  // in the messages ("" for none at all)
};
void PrintTo(const OneCatalogCase& c, std::ostream* os) { *os << c.name; }

class KxfindOneCatalogTest : public ::testing::TestWithParam<OneCatalogCase> {};

TEST_P(KxfindOneCatalogTest, SearchesTheCatalogThatIsThere) {
  const OneCatalogCase& c = GetParam();
  TempDir dir;
  if (c.ac_there)
    write_catalog(dir.path(), ac_models(), kAcMemos);
  else
    write_catalog(dir.path(), dc_models());
  std::vector<std::string> args = {"-C", dir.str()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = run_kxfind(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // An empty in_err is a demand of its own, that nothing at all is reported, and not a case
  // without a check.
  if (c.in_err.empty()) {
    EXPECT_TRUE(r.err.empty()) << r.err;
  } else {
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
  }
}

// What decides is whether the command names a catalog. model and compare without --type search
// what is there and end with kNoneListed at worst; ac, dc or a --type for the absent catalog gives
// kCatalogProblem. D-12W in a folder without the DC/DC catalog is thus simply not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, KxfindOneCatalogTest,
    ::testing::Values(
        OneCatalogCase{"AcModelFound", true, {"model", "S-512-B"}, kListed, ""},
        OneCatalogCase{"DcModelFound", false, {"model", "D-12W"}, kListed, ""},
        OneCatalogCase{"NumberInNoneThere", true, {"model", "D-12W"}, kNoneListed, ""},
        OneCatalogCase{"NumberInNoneThereDc", false, {"model", "NOSUCH", "--format", "json"}, kNoneListed, ""},
        OneCatalogCase{"CompareThere", true, {"compare", "S-512-A", "S-512-B"}, kListed, ""},
        OneCatalogCase{"CompareThereDc", false, {"compare", "D-12W", "D-12N"}, kListed, ""},
        OneCatalogCase{"CompareOneMissing", true, {"compare", "S-512-A", "NOPE"}, kNoneListed,
                       "kxfind: NOPE: not in the catalog"},
        OneCatalogCase{"SearchNeedsTheMissingOne", true, {"dc", "--input", "24", "--out", "+12"}, kCatalogProblem,
                       "DC.DAT: cannot be opened (FILE NOT FOUND)"},
        OneCatalogCase{"SearchNeedsTheMissingOneAc", false, {"ac", "--tech", "S", "--out", "+5"}, kCatalogProblem,
                       "AC.DAT: cannot be opened (FILE NOT FOUND)"},
        OneCatalogCase{"TypeNamesTheMissingOne", true, {"model", "D-12W", "--type", "dc"}, kCatalogProblem,
                       "DC.DAT: cannot be opened"},
        OneCatalogCase{"CompareTypeNamesTheMissingOne", false, {"compare", "A", "B", "--type", "ac"},
                       kCatalogProblem, "AC.DAT: cannot be opened"}),
    [](const auto& info) { return info.param.name; });

TEST(KxfindCatalogs, NotFoundListsOnlyTheCatalogThere) {
  TempDir dir;
  write_catalog(dir.path(), ac_models(), kAcMemos);
  const Result r = run_kxfind({"-C", dir.str(), "model", "NOSUCH"});
  EXPECT_EQ(r.status, kNoneListed);
  EXPECT_NE(r.out.find("AC/DC model numbers"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("DC/DC model numbers"), std::string::npos) << r.out;
}

TEST(KxfindCatalogs, NoCatalogAtAllNamesBoth) {
  TempDir dir;
  const Result r = run_kxfind({"-C", dir.str(), "model", "A"});
  // With one catalog absent the other is searched, but with neither there is nothing to search, so
  // this is a problem and not a number that was not found.
  EXPECT_EQ(r.status, kCatalogProblem);
  EXPECT_NE(r.err.find("AC.DAT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DC.DAT"), std::string::npos) << r.err;
}

TEST(KxfindCatalogs, ADamagedCatalogIsNotPassedOver) {
  // The DC/DC data file is there but its memo file is not: a damaged catalog, status 3.
  TempDir dir;
  write_catalog(dir.path(), ac_models(), kAcMemos);
  write_catalog(dir.path(), dc_models());
  // The data file stays, and that is the difference from the folders with one catalog: a catalog
  // counts as absent when its data file is gone, not when another of its files is.
  fs::remove(dir.path() / "DC.MEM");
  const Result r = run_kxfind({"-C", dir.str(), "model", "NOSUCH"});
  EXPECT_EQ(r.status, kCatalogProblem);
  EXPECT_NE(r.err.find("DC.MEM"), std::string::npos) << r.err;
}

TEST_F(KxfindTest, CompareNamesOnlyTheMissingModel) {
  const Result r = kxfind({"compare", "S-512-A", "NOPE"});
  EXPECT_EQ(r.status, kNoneListed);
  // The whole text is compared, so S-512-A, which is in the catalog, cannot be named along with
  // it.
  EXPECT_EQ(r.err, "kxfind: NOPE: not in the catalog\n");
  // Each is in a catalog, but not the same one.
  const Result split = kxfind({"compare", "S-512-A", "D-12W"});
  EXPECT_EQ(split.status, kNoneListed);
  EXPECT_EQ(split.err.find("not in the catalog"), std::string::npos) << split.err;
  EXPECT_NE(split.err.find("S-512-A is AC/DC, D-12W is DC/DC"), std::string::npos) << split.err;
}

TEST(KxfindLowerCase, ANumberIsLookedUpAsTypedWhenUpperCaseIsNotThere) {
  TempDir dir;
  // abc-1 exists in lower case alone, ABC-2 in upper case alone, and dup in both. The two dup
  // models have different outputs, so the exact list of one does not contain the other and its
  // first row shows which was found.
  write_catalog(dir.path(), std::vector<AcModel>{{.model = "abc-1", .outs = {{'+', 5, 100}}, .watts = "10"},
                                                 {.model = "ABC-2", .outs = {{'+', 5, 100}}, .watts = "20"},
                                                 {.model = "dup", .outs = {{'+', 5, 100}}, .watts = "30"},
                                                 {.model = "DUP", .outs = {{'+', 12, 100}}, .watts = "30"}});
  auto run = [&](std::vector<std::string> args) {
    // The directory goes in front, as kxfind is given it in the other tests, so each call below
    // states just the command.
    args.insert(args.begin(), {"-C", dir.str()});
    return run_kxfind(args);
  };
  const Result found = run({"model", "abc-1", "--format", "json"});
  ASSERT_EQ(found.status, kListed) << found.out << found.err;
  // The number is tried as ABC-1 first, which is not there, and then as it was typed.
  EXPECT_EQ(json::parse(found.out)["exact"][0]["MODEL"], "abc-1");
  // As typed, not as the other case: ABC-1 is not abc-1.
  EXPECT_EQ(run({"model", "ABC-1"}).status, kNoneListed);
  // The upper-cased number comes first when both are there.
  EXPECT_EQ(json::parse(run({"model", "dup", "--format", "json"}).out)["exact"][0]["MODEL"], "DUP");
  // Needs both ways within one command: abc-1 is found as typed and abc-2 as ABC-2.
  EXPECT_EQ(run({"compare", "abc-1", "abc-2"}).status, kListed);
  const json why = json::parse(
      run({"ac", "--tech", "S", "--out", "+5", "--why-not", "abc-1", "--format", "json"}).out)["why_not"];
  EXPECT_TRUE(why["in_catalog"].get<bool>()) << why;
  // The account gives the number as the catalog holds it, reached by the same two tries as a
  // look-up.
  EXPECT_EQ(why["model"], "abc-1");
}

// Text from a record is code page 437 whatever its bytes: every byte of a record set to
// 0xFF or 0xB0 in turn, each query's output and messages stay UTF-8 and the status one of
// kxfind's own (a damaged record may stop the query with 3).
struct HostileQuery {
  // Which catalog's record is damaged when the query runs; queries for the other one are passed
  // over, since they would read nothing that has changed.
  bool ac;
  std::vector<std::string> args;
};

TEST(KxfindRecordBytes, AnyByteOfARecordGivesUtf8) {
  const std::vector<HostileQuery> queries = {
      {true, {"model", "S-512-B", "--format", "json"}},
      {true, {"model", "S-512-B", "--near-misses"}},
      {true, {"model", "S-512-B", "--format", "csv", "--near-misses", "--why-not", "L-512"}},
      {true, {"ac", "--tech", "S", "--out", "+5", "--out", "+12", "--near-misses", "--format", "json"}},
      {true, {"ac", "--tech", "S", "--out", "+5", "--near-misses", "--why-not", "S-512-B"}},
      {true, {"compare", "S-512-B", "S-512-A", "--format", "json"}},
      {true, {"compare", "S-512-B", "S-512-A"}},
      {false, {"model", "D-24-12", "--format", "json", "--near-misses"}},
      {false, {"model", "D-24-12", "--near-misses", "--why-not", "D-48W"}},
      {false, {"dc", "--input", "24", "--out", "+12", "--near-misses", "--format", "csv"}},
      {false, {"compare", "D-24-12", "D-12W", "--format", "csv"}},
  };
  for (const bool ac : {true, false}) {
    TempDir dir;
    write_catalog(dir.path(), ac_models(), kAcMemos);
    write_catalog(dir.path(), dc_models());
    const fs::path dat = dir.path() / (ac ? "AC.DAT" : "DC.DAT");
    // Kept unchanged for the whole loop. Each trial starts from a copy of it, so there is just one
    // wrong byte at a time.
    const std::string intact = slurp(dat);
    storage::DataHeader h;
    ASSERT_TRUE(storage::decode_header(storage::Bytes(reinterpret_cast<const uint8_t*>(intact.data()), intact.size()), h));
    // Runs over the whole stored record, including the deletion flag and the memo link in front of
    // the fields, so a look-up may find nothing or stop with a catalog problem.
    for (size_t k = 0; k < h.record_length; ++k) {
      for (const char byte : {'\xFF', '\xB0'}) {
        std::string bytes = intact;
        // Record 1 is S-512-B or D-24-12, the model most of the queries name outright.
        bytes[h.data_offset + k] = byte;  // record 1
        std::ofstream(dat, std::ios::binary | std::ios::trunc) << bytes;
        for (const HostileQuery& q : queries) {
          if (q.ac != ac) continue;
          std::vector<std::string> args = {"-C", dir.str()};
          args.insert(args.end(), q.args.begin(), q.args.end());
          const Result r = run_kxfind(args);
          // The byte goes through unsigned char so that the trace shows 255 or 176; a signed char
          // would give a negative number.
          SCOPED_TRACE("record byte " + std::to_string(k) + " = " + std::to_string(static_cast<unsigned char>(byte)) +
                       ": " + q.args[0] + " " + q.args[1]);
          EXPECT_TRUE(r.status == kListed || r.status == kNoneListed || r.status == kCatalogProblem) << r.status;
          EXPECT_TRUE(is_utf8(r.out)) << r.out;
          EXPECT_TRUE(is_utf8(r.err)) << r.err;
          // A query stopped by the damaged record may print nothing, and empty text is not JSON,
          // so the form is checked when there is output.
          if (!r.out.empty() && std::find(q.args.begin(), q.args.end(), "json") != q.args.end()) {
            EXPECT_TRUE(json::accept(r.out)) << r.out;
          }
        }
      }
    }
  }
}

TEST(KxfindRecordBytes, OneByteFieldsAreConvertedFromCodePage437) {
  // TECH 0xB0 of one model, POLARITY1 0xB0 of another: "░" in every form, the query echo
  // and the RULE column included.
  TempDir dir;
  write_catalog(dir.path(), std::vector<AcModel>{{.model = "ODD-T", .outs = {{'+', 5, 100}}, .watts = "10"},
                                                 {.model = "ODD-P", .outs = {{'+', 5, 100}}, .watts = "10"}});
  const fs::path dat = dir.path() / "AC.DAT";
  std::string bytes = slurp(dat);
  storage::DataHeader h;
  ASSERT_TRUE(storage::decode_header(storage::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), h));
  // Each record image follows its deletion flag and memo link.
  const size_t first = h.data_offset + 5, second = first + h.record_length;
  // Confirms both offsets by the model numbers found there before anything is overwritten. A wrong
  // offset would otherwise damage some other field and make the later failures hard to understand.
  ASSERT_EQ(bytes.substr(first, 5), "ODD-T");
  ASSERT_EQ(bytes.substr(second, 5), "ODD-P");
  // The changed bytes lie outside the model number, so both models can still be looked up by it.
  bytes[first + app::AcRecord::kTech] = '\xB0';
  // The first byte of the first output is its polarity, so this model now has an output of 5 V
  // with an odd sign in place of +5.
  bytes[second + app::AcRecord::kOutput] = '\xB0';
  std::ofstream(dat, std::ios::binary | std::ios::trunc) << bytes;
  const std::string shade = "\u2591";

  const Result tech = run_kxfind({"-C", dir.str(), "model", "ODD-T", "--format", "json"});
  ASSERT_EQ(tech.status, kListed) << tech.err;
  EXPECT_EQ(json::parse(tech.out)["query"]["tech"], shade);
  EXPECT_EQ(json::parse(tech.out)["exact"][0]["TECH"], shade);
  const Result polarity = run_kxfind({"-C", dir.str(), "model", "ODD-P", "--format", "json"});
  ASSERT_EQ(polarity.status, kListed) << polarity.err;
  const json doc = json::parse(polarity.out);
  // The request is made from the looked-up record, so the odd polarity passes into the criteria
  // and from there into the echo and the column heading.
  EXPECT_EQ(doc["query"]["outputs"][0]["polarity"], shade);
  EXPECT_EQ(doc["exact"][0]["POLARITY1"], shade);
  const Result table = run_kxfind({"-C", dir.str(), "model", "ODD-P", "--why-not", "ODD-T"});
  EXPECT_NE(table.out.find("Watts  " + shade + "5"), std::string::npos) << table.out;  // the column heading
  EXPECT_NE(table.out.find("ODD-T: not listed: technology " + shade + ", S asked; no free output for " + shade +
                           "5 (requested output 1)"),
            std::string::npos)
      << table.out;

  const Result csv = run_kxfind({"-C", dir.str(), "ac", "--tech", "S", "--out", "+5", "--near-misses", "--format", "csv"});
  bool found = false;
  for (const auto& row : csv_rows(csv.out)) {
    if (row[2] != "ODD-T") continue;
    found = true;
    // With --near-misses the rule is the last field, in the place that otherwise holds the memo.
    // ODD-T is a near miss here because its +5 is as asked and the technology alone fails.
    EXPECT_EQ(row.back(), "technology " + shade + ", S asked");
  }
  EXPECT_TRUE(found) << csv.out;
}

}  // namespace
}  // namespace kx::search

namespace kx::search::testing {
namespace {

// Readers side by side: another reader holding the memo and key files open (a second kxfind
// that opened them first, or kxcat dump) never refuses kxfind. A read-write open, refused by
// any lock another holds, made kxfind stop with "ACCESS DENIED" when the other reader took
// the memo or key file between kxfind's data file and its own open of them.
TEST(KxfindReaders, AnotherReaderOfTheMemoAndKeyFilesRefusesNothing) {
  TempDir dir;
  write_catalog(dir.path(), ac_models(), kAcMemos);
  write_catalog(dir.path(), dc_models());
  // The output with no other reader around, which each run below has to repeat exactly.
  const Result alone = run_kxfind({"-C", dir.str(), "ac", "--tech", "S", "--out", "+5", "--format", "csv"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  // Held one at a time, so a refusal can be traced to the memo file or to the key file.
  for (const char* held : {"AC.MEM", "AC.K01"}) {
    platform::File other;
    // The other reader lets further readers in and keeps writers out, so an open that asked for
    // write access would be refused at this point.
    ASSERT_TRUE(other.open((dir.path() / held).string(), platform::Access::kRead, platform::Share::kDenyWrite).ok());
    const Result r = run_kxfind({"-C", dir.str(), "ac", "--tech", "S", "--out", "+5", "--format", "csv"});
    EXPECT_EQ(r.status, 0) << held << ": " << r.err;
    EXPECT_EQ(r.err, "") << held;
    // Equal output shows that the memos and the lists were read in full, and not that the held
    // file was quietly left out.
    EXPECT_EQ(r.out, alone.out) << held;
  }
}

}  // namespace
}  // namespace kx::search::testing
