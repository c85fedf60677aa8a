// kxfind models PATTERN: the matcher on its own (each wildcard, brackets, escapes, the
// backtracking of "*"), and the command on small catalogs: letter case aside, the memory
// table's order with AC/DC first, --type, none matching, each output form read back.
#include "search/patterns.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/kxfind_fixture.h"
#include "search/shown_text.h"

namespace kx::search {
namespace {

using namespace kx::search::testing;
using nlohmann::json;

TEST(KxfindPattern, Matches) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  // The bracket cases fix these rules: "]" right after "[" or "[!" is a member and does not close
  // the set, "-" at the end stands for itself, and a backslash takes the next character literally,
  // inside a set as well. A range written from high to low, "[Z-A]", does not match "M".
  for (const Case& c : {
           // The whole text must match, not just a part: "ABC" fails on "ABCD" as it does on "AB".
           Case{"ABC", "ABC", true}, Case{"ABC", "ABCD", false}, Case{"ABC", "AB", false},
           Case{"*", "", true}, Case{"*", "ANY", true}, Case{"A*", "A", true}, Case{"*C", "ABC", true},
           Case{"A*B*C", "AXXBYYBC", true}, Case{"A*B*C", "AXXBYYBD", false},  // "*" backtracks
           Case{"**X", "ABX", true}, Case{"?", "", false}, Case{"?", "A", true}, Case{"A?C", "ABC", true},
           Case{"A?C", "AC", false}, Case{"[AB]1", "B1", true}, Case{"[AB]1", "C1", false},
           Case{"[0-9]X", "5X", true}, Case{"[0-9]X", "AX", false}, Case{"[!0-9]X", "AX", true},
           Case{"[^0-9]X", "5X", false}, Case{"[]A]", "]", true}, Case{"[!]]", "]", false},
           Case{"[A-]", "-", true}, Case{"A\\*", "A*", true}, Case{"A\\*", "AB", false},
           Case{"[\\]]", "]", true}, Case{"Q-[4-6]?-*", "Q-40-512", true}, Case{"Q-[4-6]?-*", "Q-70-512", false},
           // Bytes above 127 (code page 437 letters) in a set and in a range.
           Case{"[\x8E\x99]X", "\x99X", true}, Case{"[\x80-\xFF]", "\x8E", true}, Case{"[!\x80-\xFF]", "\x8E", false},
           Case{"[\x80-\xFF]", "A", false}, Case{"[Z-A]", "M", false},
           // As many single elements as characters, and one more.
           Case{"???????????????", "ABCDEFGHIJKLMNO", true}, Case{"????????????????", "ABCDEFGHIJKLMNO", false},
           Case{"*???*", "AB", false}, Case{"*???*", "ABC", true}}) {
    EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
  }
  // A pattern of the most characters: stars and long brackets, made ready once for many texts.
  const std::string stars = std::string(kMostPatternCharacters - 2, '*') + "?X";
  // However many stars there are, they mean the same as one, so this is "*?X". With the limit of
  // 256 that is 254 stars and two more characters.
  const CompiledPattern many(stars);
  // The expected value comes from that shorter form: "AX" matches, "X" does not because "?" needs
  // a character before it, and "AXY" does not end in X.
  for (std::string_view text : {"AX", "ABCDEFGHIJKLMNX", "X", "AXY"})
    EXPECT_EQ(many.matches(text), text.size() >= 2 && text.ends_with('X')) << text;
  // After the "!" that negates, the set reads "-!-!-" and so on. A range from "!" to "!" is only
  // "!" itself, so however long it gets, the set holds just two characters.
  std::string bracket = "[";
  while (bracket.size() < kMostPatternCharacters - 2) bracket += "!-";
  bracket += "]Q";  // "!" first negates: any character but "!" and "-", then Q
  const CompiledPattern negated(bracket);
  EXPECT_TRUE(negated.matches("AQ"));
  EXPECT_FALSE(negated.matches("-Q"));
  EXPECT_FALSE(negated.matches("!Q"));
}

TEST(KxfindPattern, Checked) {
  // Characters are counted, not bytes: "é" is two bytes of UTF-8.
  std::string most_e;
  // With the limit of 256 characters this makes 512 bytes, which would be refused if bytes were
  // counted.
  for (size_t i = 0; i < kMostPatternCharacters; ++i) most_e += "\u00e9";
  // An empty pattern passes the check, and so does an escaped "[", which opens no set and needs no
  // "]".
  for (std::string_view good : {std::string_view(""), std::string_view("*"), std::string_view("[]]"),
                                std::string_view("[!]x]"), std::string_view("\\["), std::string_view("A[0-9]*"),
                                std::string_view(most_e)})
    EXPECT_TRUE(check_pattern(good).ok()) << good;
  // "[]" and "[!]" are unclosed, since their "]" is taken as a member. The last one ends in a
  // backslash with nothing after it to escape.
  for (std::string_view bad : {"[", "A[0-9", "[]", "[!]", "A\\"}) EXPECT_FALSE(check_pattern(bad).ok()) << bad;
  // Each is over the limit in its own way: one star too many, 257 characters with all but one of
  // two bytes, and a set that matches a single character but is 258 characters as written.
  for (const std::string& too_long : {std::string(kMostPatternCharacters + 1, '*'), most_e + "A",
                                      "[" + std::string(kMostPatternCharacters, 'A') + "]"}) {
    const runtime::Status s = check_pattern(too_long);
    EXPECT_FALSE(s.ok());
    // The number is spelled out in the message, so a change of kMostPatternCharacters has to be
    // made here too.
    EXPECT_EQ(s.reason, "a pattern has at most 256 characters");
  }
}

class KxfindModelsTest : public CatalogSuite<KxfindModelsTest> {
 public:
  // The models are written out of order, so the order the tests expect cannot come from the order
  // of writing. Currents are in hundredths of an ampere: 480 shows as 4.8A. The list of strings
  // runs parallel to the models, so the memo belongs to the fifth, QSD-40-512; its line break puts
  // the quoting of CSV to the test.
  static void write_catalogs(const fs::path& dir) {
    // AC table order: A[1], QSD-40-512, QSD-40-512C, QSD-60-512, qsx-1 (stored in lower case).
    write_catalog(dir,
                  std::vector<AcModel>{
                      {.model = "QSD-60-512", .outs = {{'+', 5, 720}, {'+', 12, 200}}, .watts = "60"},
                      {.model = "qsx-1", .outs = {{'+', 5, 100}}, .watts = "1", .tech = 'L'},
                      {.model = "QSD-40-512C", .outs = {{'+', 5, 480}, {'+', 12, 133}}, .watts = "40"},
                      {.model = "A[1]", .outs = {{'-', 12, 50}}, .watts = ""},
                      {.model = "QSD-40-512", .outs = {{'+', 5, 480}, {'+', 12, 133}}, .watts = "40"},
                  },
                  {"", "", "", "", "memo of\nQSD-40-512"});
    // QSD-DC shares its prefix with AC numbers, so "QSD-*" draws from both catalogs. Its range,
    // not its input of 24, is what the Tech/Input column shows.
    write_catalog(dir, std::vector<DcModel>{
                                    {.model = "QSD-DC", .outs = {{'+', 5, 100}, {'-', 5, 100}}, .input = 24,
                                     .range = "18-36", .watts = "3"},
                                    {.model = "QDD-12", .outs = {{'+', 12, 100}}, .input = 12, .watts = "2"},
                                });
  }
};

// Type and model of each line of the table, under its heading.
std::vector<std::string> from_table(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  // Empty output gives an empty list rather than a failed heading check.
  if (!std::getline(in, line)) return out;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_TRUE(line.starts_with("Type   Model Number")) << line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string type, model;
    // Only the first two words of the line are read, which works because no model number in these
    // catalogs has a space.
    words >> type >> model;
    out.push_back(type + " " + model);
  }
  return out;
}

std::vector<std::string> from_json(const std::string& text) {
  std::vector<std::string> out;
  // Parsing throws on empty text, so a search that matches nothing must still print a document
  // with an empty "models" and a total of 0.
  const json doc = json::parse(text);
  for (const json& m : doc.at("models")) {
    // Builds the same "AC/DC NUMBER" form as from_table, so one expected list serves both outputs.
    out.push_back(std::string(m.at("catalog") == "ac" ? "AC/DC " : "DC/DC ") + m.at("MODEL").get<std::string>());
    // The row is already in out, so its size is the position counted from 1. The count runs on
    // from the AC rows into the DC rows without starting again.
    EXPECT_EQ(m.at("position").get<size_t>(), out.size());
    EXPECT_TRUE(m.contains("outputs"));
  }
  EXPECT_EQ(doc.at("query").at("total").get<size_t>(), out.size());
  return out;
}

struct PatternCase {
  std::string name;
  // The pattern must come first: the test reads args[0] for the message when nothing matches.
  std::vector<std::string> args;  // after "models"
  // Left empty, it also sets the status expected, kNoneListed.
  std::vector<std::string> models;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one KxfindModelsTest already has.
class KxfindModelsCases : public KxfindModelsTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(KxfindModelsCases, InTableOrderAcFirst) {
  const PatternCase& c = GetParam();
  std::vector<std::string> args = {"models"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result table = kxfind(args);
  EXPECT_EQ(table.status, c.models.empty() ? kNoneListed : kListed) << table.err;
  if (c.models.empty())
    EXPECT_EQ(table.out, search::shown_text(c.args[0]) + ": no model number matches\n");
  else
    EXPECT_EQ(from_table(table.out), c.models) << table.out;
  // Added to the same arguments, so the second run differs from the first in its format alone and
  // must give the same status and models.
  args.insert(args.end(), {"--format", "json"});
  const Result js = kxfind(args);
  EXPECT_EQ(js.status, table.status);
  EXPECT_EQ(from_json(js.out), c.models);
}

// In "A\\[1]" the escaped "[" is an ordinary character and so is the "]" after it; without the
// backslash the pattern would ask for "A1". "qsd-?0-512" leaves out QSD-40-512C because of its
// last letter.
INSTANTIATE_TEST_SUITE_P(
    , KxfindModelsCases,
    ::testing::Values(
        PatternCase{"Star", {"QSD-*"}, {"AC/DC QSD-40-512", "AC/DC QSD-40-512C", "AC/DC QSD-60-512", "DC/DC QSD-DC"}},
        PatternCase{"LowerCasePattern", {"qsd-?0-512"}, {"AC/DC QSD-40-512", "AC/DC QSD-60-512"}},
        PatternCase{"Bracket", {"QSD-[4]0-*"}, {"AC/DC QSD-40-512", "AC/DC QSD-40-512C"}},
        PatternCase{"NegatedBracket", {"QSD-[!4]*"}, {"AC/DC QSD-60-512", "DC/DC QSD-DC"}},
        PatternCase{"EndsWith", {"*c"}, {"AC/DC QSD-40-512C", "DC/DC QSD-DC"}},
        // No wildcard: the whole number, letter case aside (stored in lower case).
        PatternCase{"WholeNumber", {"QSX-1"}, {"AC/DC qsx-1"}},
        PatternCase{"NotAPrefix", {"QSD-40"}, {}},
        PatternCase{"Escaped", {"A\\[1]"}, {"AC/DC A[1]"}},
        PatternCase{"OneCatalog", {"QSD-*", "--type", "dc"}, {"DC/DC QSD-DC"}},
        PatternCase{"Everything", {"*"},
                    {"AC/DC A[1]", "AC/DC QSD-40-512", "AC/DC QSD-40-512C", "AC/DC QSD-60-512", "AC/DC qsx-1",
                     "DC/DC QDD-12", "DC/DC QSD-DC"}},
        PatternCase{"NoneMatching", {"NONE*"}, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KxfindModelsTest, LinesShowTypeWattsOutputsAndTechOrInput) {
  // Columns are as wide as their widest cell or heading, so the spacing depends on which models
  // match. Watts are padded to five digits, and currents drop trailing zeros: 720 is 7.2A, 200 is
  // 2A.
  const Result r = kxfind({"models", "Q*-[46]0-512", "--type", "ac"});
  EXPECT_EQ(r.out,
            "Type   Model Number  Watts  Outputs             Tech/Input\n"
            "AC/DC  QSD-40-512    00040  +5 4.8A, +12 1.33A  S\n"
            "AC/DC  QSD-60-512    00060  +5 7.2A, +12 2A     S\n");
  EXPECT_EQ(kxfind({"models", "*-D?", "--type", "dc"}).out,
            "Type   Model Number  Watts  Outputs       Tech/Input\n"
            "DC/DC  QSD-DC        00003  +5 1A, -5 1A  18-36\n");
  // A blank WATTS shows blank, as in the lists.
  EXPECT_EQ(kxfind({"models", "A*"}).out,
            "Type   Model Number  Watts  Outputs   Tech/Input\n"
            "AC/DC  A[1]                 -12 0.5A  S\n");
}

TEST_F(KxfindModelsTest, CsvHasOneCatalogsColumns) {
  const Result r = kxfind({"models", "qsd-40-*", "--type", "ac", "--format", "csv"});
  ASSERT_EQ(r.status, kListed) << r.err;
  // The memo holds a line break, so the output has to be split into records by the CSV quoting,
  // not by lines.
  const auto rows = csv_records(r.out);
  // The header and two models. Fatal, because the rows are indexed below.
  ASSERT_EQ(rows.size(), 3u);
  // Built from the catalog's own columns between POSITION and OUTPUTS, so a column added there is
  // expected here without a change.
  std::vector<std::string> head{"POSITION"};
  for (const app::Column& c : app::ac_columns()) head.push_back(c.name);
  head.push_back("OUTPUTS");
  EXPECT_EQ(rows[0], head);
  EXPECT_EQ(rows[1][0], "1");
  EXPECT_EQ(rows[1][1], "QSD-40-512");
  // The memo is the last of the catalog's columns, just before the OUTPUTS added at the end.
  EXPECT_EQ(rows[1][rows[1].size() - 2], "memo of\nQSD-40-512");
  EXPECT_EQ(rows[1].back(), "+5 4.8A, +12 1.33A");
  EXPECT_EQ(rows[2][1], "QSD-40-512C");
  // None matching: the header alone, exit 1.
  const Result none = kxfind({"models", "X*", "--type", "dc", "--format", "csv"});
  EXPECT_EQ(none.status, kNoneListed);
  EXPECT_EQ(csv_records(none.out).size(), 1u);
}

TEST_F(KxfindModelsTest, ACatalogNotThereIsPassedOver) {
  TempDir only_dc;
  write_catalog(only_dc.path(), std::vector<DcModel>{{.model = "QSD-DC", .outs = {{'+', 5, 100}}}});
  // The directory is passed with -C, so the search runs on the catalog written here, which has no
  // AC part.
  const Result r = run_kxfind({"-C", only_dc.str(), "models", "QSD-*"});
  EXPECT_EQ(r.status, kListed) << r.err;
  EXPECT_EQ(from_table(r.out), (std::vector<std::string>{"DC/DC QSD-DC"}));
  // The same missing catalog is an error once --type asks for it by name.
  EXPECT_EQ(run_kxfind({"-C", only_dc.str(), "models", "QSD-*", "--type", "ac"}).status, kCatalogProblem);
}

}  // namespace
}  // namespace kx::search
