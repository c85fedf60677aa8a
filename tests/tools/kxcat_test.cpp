// kxcat as a user runs it: the program built beside the tests, on small CSV files and on
// catalogs made by the writers and then damaged.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/records.h"
#include "help/help_writer.h"
#include "platform/file.h"
#include "storage/catalog_access.h"
#include "storage/codec.h"
#include "storage/key_writer.h"
#include "tests/tools/kxcat_fixture.h"
#include "tools/kxcat/catalog_check.h"
#include "tools/kxcat/catalog_output.h"
#include "tools/kxcat/commands.h"

namespace kx::kxcat {
namespace {

namespace fs = std::filesystem;
using fixture::Result;
using fixture::run_kxcat;
using fixture::slurp;
using fixture::spit;
using storage::Bytes;
using storage::FieldType;
using storage::KeyDeclaration;
using storage::KeyFileBuilder;
using storage::kFieldDescriptorSize;
using storage::load_u16;
using storage::load_u32;
using storage::store_u32;

// These tests run the built kxcat on files in a temporary folder and judge it by exit status,
// stdout, stderr and the files left behind. A typical test writes a CSV with spit, builds a
// catalog of AC.DAT, AC.MEM and AC.K01 in dir_, and runs check, dump or reindex on it. Damage
// tests patch bytes in strings read with slurp and write them back before the run. SetUp has to
// make dir_ before a derived fixture builds in it. kxcat() puts its output files in the same
// folder and removes them before it returns, so listing() sees just what the test and the program
// left.
class KxcatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/kx_kxcat_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  // Removes the folder with its contents, so files left by a failed assertion go too and no test
  // finds another's catalog.
  void TearDown() override { fs::remove_all(dir_); }

  // args goes through the shell: a path or value with a blank or a shell character in it would
  // have to be quoted by the caller. The paths under dir_ hold neither.
  Result kxcat(const std::string& args) { return run_kxcat(dir_, args); }
  std::vector<std::string> listing(const fs::path& d) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no specified order, so the names are sorted before a
    // test compares them with a fixed list. The order is by byte, which puts "AC.K01" before
    // "AC.MEM" and capitals before "in.csv".
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

const char kAcHeader[] =
    "MODEL,POLARITY1,VOLTS1,RATING1,POLARITY2,VOLTS2,RATING2,POLARITY3,VOLTS3,RATING3,POLARITY4,VOLTS4,RATING4,"
    "POLARITY5,VOLTS5,RATING5,OUTS,MARK_U,MARK_C,MARK_V,MARK_T,PAGE,RATING_UNIT,TECH,LENGTH,WIDTH,HEIGHT,HANDBOOK,"
    "WATTS,COMMENTS\n";
// The 21 columns of the DC kind: three outputs where AC has five, and input, efficiency and
// regulation columns that AC lacks.
const char kDcHeader[] =
    "MODEL,INPUT,INPUT_RANGE,POLARITY1,VOLTS1,RATING1,POLARITY2,VOLTS2,RATING2,POLARITY3,VOLTS3,RATING3,OUTS,PAGE,"
    "EFFICIENCY,REGULATED,RATING_UNIT,INFO1,INFO2,WATTS,COMMENTS\n";

// Every column kind: quoted comments with commas, quotes, line breaks and a blank line,
// a code page 437 character, blank texts, negative polarity, page 0, five outputs.
const std::string kAcSample = std::string(kAcHeader) +
    "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n"
    "QSD-60-D15,+,15,2.00,-,15,2.00,,,,,,,,,,2,Y,N,Y,,0,A,S,5.00,2.60,1.55,14,60,"
    "\"Dual \xC2\xB1" "15 V, \"\"tracking\"\" outputs.\n\nSecond paragraph.\"\n"
    "QSM-400-D,+,5,32.00,+,12,5.00,-,12,5.00,+,24,2.50,-,5,1.00,5,Y,Y,Y,Y,30,A,S,16.00,5.00,1.90,,400,"
    "\"A line of exactly forty-nine characters, all told\nand the next one\"\n"
    "qlt-51212-1,+,5,1.00,+,12,0.25,-,12,0.25,,,,,,,3,Y,Y,N,N,62,A,L,6.25,4.75,2.68,QLTSER,11,\"Ends in blanks   \"\n";

// Two rows that between them cover a filled and an empty INPUT_RANGE, a page 0, a negative second
// output, and a comment whose comma and doubled quotes must survive the round trip.
const std::string kDcSample = std::string(kDcHeader) +
    "QDW10-24S05,24,18-36,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n"
    "QDD05-12D15,12,,+,15,0.17,-,15,0.17,,,,2,0,72,N,A,QDDSER,DERATE,5,\"Comma, and \"\"quote\"\"\"\n";

// The round trip goes CSV, catalog, dump, catalog again. It needs the dump to be the input text
// byte for byte, so the samples are written the way dump writes: two decimals in ratings, and
// quotes just around comments that need them.
TEST_F(KxcatTest, BuildThenDumpGivesTheRowsBack) {
  struct Case {
    const char* kind;
    const std::string* csv;
  };
  // Both kinds are built into the same folder, so the second pass also runs with the AC files
  // lying beside the DC ones.
  for (const Case& c : {Case{"ac", &kAcSample}, Case{"dc", &kDcSample}}) {
    SCOPED_TRACE(c.kind);
    spit(dir_ / "in.csv", *c.csv);
    ASSERT_EQ(kxcat(std::string("build ") + c.kind + " " + (dir_ / "in.csv").string() + " " + dir_.string()).status,
              0);
    // The catalog's name comes from the kind and not from the CSV, which is in.csv both times.
    const std::string dat = (dir_ / (std::string(c.kind) == "ac" ? "AC.DAT" : "DC.DAT")).string();
    Result dump = kxcat("dump " + dat);
    ASSERT_EQ(dump.status, 0) << dump.err;
    // The 19 characters replaced are 14 of text, 3 blanks and 2 quotes. The quotes go as well,
    // since the text without its trailing blanks holds nothing that needs quoting.
    std::string expected = *c.csv;
    // The dump writes texts without trailing blanks.
    if (std::string(c.kind) == "ac") expected.replace(expected.find("\"Ends in blanks   \""), 19, "Ends in blanks");
    EXPECT_EQ(dump.out, expected);
    // And the dump builds the same files again.
    const std::string first = slurp(dat);
    // The second build writes over the files of the first, so the bytes to compare with have to be
    // read before it runs. Replacing a catalog that holds models needs no option here, because
    // this CSV has rows.
    spit(dir_ / "again.csv", dump.out);
    ASSERT_EQ(kxcat(std::string("build ") + c.kind + " " + (dir_ / "again.csv").string() + " " + dir_.string()).status,
              0);
    EXPECT_EQ(slurp(dat), first);
    EXPECT_EQ(kxcat("check " + dat).status, 0);
  }
}

// Memo text is stored as lines of 49 characters with no break characters, so a line break in the
// CSV has to become blanks up to the next multiple of 49.
TEST_F(KxcatTest, LineBreaksInCommentsFillTheMemoLine) {
  spit(dir_ / "in.csv", kAcSample);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
  const std::string mem = slurp(dir_ / "AC.MEM");
  // Second record's memo: first line padded to 49, a blank line of 49, then the text.
  const std::string line1 = "Dual \xF1" "15 V, \"tracking\" outputs.";
  // line1 has 31 characters once ± is the single byte F1, so 18 blanks fill it to 49. The empty
  // line takes 49 more, and "Second paragraph." starts at character 98. The literal of line1 is
  // split after \xF1 because the digits that follow would otherwise be read as part of the hex
  // escape.
  const std::string expected = line1 + std::string(49 - line1.size(), ' ') + std::string(49, ' ') + "Second paragraph.";
  // A plain search of the whole memo file works because this memo of 115 characters fits in one
  // block of 256 bytes, with no link to a next block in the middle of it.
  EXPECT_NE(mem.find(expected), std::string::npos);
  // A break right after a full 49-character line adds no blank line.
  EXPECT_NE(mem.find("A line of exactly forty-nine characters, all toldand the next one"), std::string::npos);
}

TEST_F(KxcatTest, BadRowsAreRefusedWithTheirLineAndReason) {
  const std::string good = "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
  auto with = [&](int column, const std::string& value) {
    // The good row with one field replaced (columns from 0).
    std::string row = good;
    size_t start = 0;
    for (int k = 0; k < column; ++k) start = row.find(',', start) + 1;
    size_t end = row.find_first_of(",\n", start);
    return row.substr(0, start) + value + row.substr(end);
  };
  struct Case {
    std::string body;  // after the header and one good row (line 2)
    std::string message;
  };
  const std::vector<Case> cases = {
      {with(3, "4.175"), "AC.csv:3: RATING1 \"4.175\" has more than 2 decimals"},
      {with(3, "-1.00"), "AC.csv:3: RATING1 \"-1.00\" must not be negative"},
      {with(2, "1000"), "AC.csv:3: VOLTS1 \"1000\" has more than 3 digits before the point"},
      {with(2, "12.5"), "AC.csv:3: VOLTS1 \"12.5\" must be a whole number"},
      {with(2, "twelve"), "AC.csv:3: VOLTS1 \"twelve\" is not a whole number"},
      {with(1, "x"), "AC.csv:3: POLARITY1 \"x\" must be + or -"},
      {with(1, ""), "AC.csv:3: POLARITY1 \"\" is empty"},
      {with(4, "+"), "AC.csv:3: POLARITY2 \"+\" is given for output 2 but OUTS is 1"},
      {with(16, "6"), "AC.csv:3: OUTS \"6\" is out of range 1 to 5"},
      {with(16, "0"), "AC.csv:3: OUTS \"0\" is out of range 1 to 5"},
      {with(17, "y"), "AC.csv:3: MARK_U \"y\" must be Y or N or empty"},
      {with(17, "yes"), "AC.csv:3: MARK_U \"yes\" must be Y or N or empty"},
      {with(23, "SW"), "AC.csv:3: TECH \"SW\" must be S or L"},
      {with(21, "-3"), "AC.csv:3: PAGE \"-3\" is out of range 0 to 32767"},
      {with(23, "X"), "AC.csv:3: TECH \"X\" must be S or L"},
      {with(24, ""), "AC.csv:3: LENGTH \"\" is empty: write 0 when not known\n"},
      {with(21, ""), "AC.csv:3: PAGE \"\" is empty: write 0 when not known\n"},
      {with(3, " "), "AC.csv:3: RATING1 \" \" is empty: write 0 when not known\n"},
      // 0 volts would list the output as one: no stand-in for volts not known.
      {with(2, ""), "AC.csv:3: VOLTS1 \"\" is empty\n"},
      {with(0, ""), "AC.csv:3: MODEL \"\" is empty"},
      {with(0, "A-MODEL-NUMBER-16"), "AC.csv:3: MODEL \"A-MODEL-NUMBER-16\" is longer than 15 characters"},
      {with(0, "qsa-50-12"), "AC.csv:3: MODEL \"QSA-50-12\" is already on line 2"},
      {with(27, "TOOLONGNAME"), "AC.csv:3: HANDBOOK \"TOOLONGNAME\" is longer than 8 characters"},
      {with(28, "\"1\n5\""), "AC.csv:3: WATTS \"1\\n5\" holds a line break (only COMMENTS may)"},
      {with(29, "\xE2\x82\xAC"),
       "AC.csv:3: COMMENTS \"\xE2\x82\xAC\" holds a character that code page 437 lacks: U+20AC (\xE2\x82\xAC)\n"},
      {with(29, "ok a\xCC\x81"),  // a combining accent shows nothing of its own
       "AC.csv:3: COMMENTS \"ok a\xCC\x81\" holds a character that code page 437 lacks: U+0301\n"},
      // Beyond the first 40 characters: the 40 around it, and its column.
      {with(29, std::string(100, 'c') + "\xE2\x82\xAC" + std::string(100, 'd')),
       "AC.csv:3: COMMENTS ...\"" + std::string(20, 'c') + "\xE2\x82\xAC" + std::string(19, 'd') +
           "\"... (column 101 of 201 characters) holds a character that code page 437 lacks: U+20AC (\xE2\x82\xAC)\n"},
      {with(29, std::string(60, 'c') + "\tx"),
       "AC.csv:3: COMMENTS ...\"" + std::string(38, 'c') + "\\tx\" (column 61 of 62 characters) holds a control character\n"},
      {with(29, "\xFF"), "AC.csv:3: COMMENTS \"\\xFF\" is not UTF-8 text"},
      {with(29, "\xC1\x81"), "AC.csv:3: COMMENTS \"\\xC1\\x81\" is not UTF-8 text"},      // an overlong A
      {with(29, "\xED\xA0\x80"), "AC.csv:3: COMMENTS \"\\xED\\xA0\\x80\" is not UTF-8 text"},  // a surrogate
      {with(29, "tab\there"), "AC.csv:3: COMMENTS \"tab\\there\" holds a control character"},
      {with(29, std::string(540, 'c')),
       "AC.csv:3: COMMENTS \"" + std::string(40, 'c') + "\"... (540 characters) is 540 characters long"},
      {with(29, "\"" + std::string(11, '\n') + "x\""), "is 540 characters long with its lines filled"},
      {"QSA-1,+,5\n", "AC.csv:3: 3 fields, expected 30"},
      {"\n\n" + with(3, "x"), "AC.csv:5: RATING1 \"x\""},  // blank lines are skipped but counted
      {good.substr(0, good.size() - 1) + "\"unclosed\n", "AC.csv:3: quoted field not closed"},
      {"a\"b" + good, "AC.csv:3: quote inside an unquoted field"},
      {"\"a\"b" + good, "AC.csv:3: text after the closing quote of a field"},
      {"x\ry\n", "AC.csv:3: carriage return without line feed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    spit(dir_ / "AC.csv", kAcHeader + good + c.body);
    Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"AC.csv"}) << "nothing written";
  }
}

// A refused value is quoted short and on one line, however long it is and whatever it holds.
TEST_F(KxcatTest, ARefusedValueIsQuotedShortOnOneLine) {
  const std::string good = "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,";
  struct Case {
    std::string name, comments, message;
  };
  const std::vector<Case> cases = {
      {"as long as a field may be", std::string(1628, 'c'),
       "COMMENTS \"" + std::string(40, 'c') + "\"... (1628 characters) is 1628 characters long"},
      {"many lines", "\"" + std::string(12, '\n') + "x\"",
       "COMMENTS \"\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\nx\" is 589 characters long"},
      {"forty characters and more", "\"\xC2\xB1" + std::string(39, 'a') + "\xC2\xB1\xC2\xB1\n" + std::string(600, 'b') + "\"",
       "COMMENTS \"\xC2\xB1" + std::string(39, 'a') + "\"... (643 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir_ / "AC.csv", kAcHeader + good + c.comments + "\n");
    Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 300);
    // The problem on one line, then the count.
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_LT(first.size(), 300u);
    EXPECT_NE(first.find(c.message), std::string::npos) << "one line";
    EXPECT_EQ(r.err.substr(first.size() + 1), "kxcat: " + (dir_ / "AC.csv").string() + ": 1 problem, nothing written\n");
  }
}

TEST_F(KxcatTest, DcRulesAreChecked) {
  const std::string good = "QDW10-24S05,24,18-36,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n";
  struct Case {
    std::string row;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"QDW10-24S05,24,36-18,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"36-18\" has its low bound above its high bound"},
      {"QDW10-24S05,24,18 to 36,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"18 to 36\" is longer than 7 characters"},
      {"QDW10-24S05,24,9/18,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"9/18\" is not a range such as 18-36"},
      {"QDW10-24S05,24,18-36,+,5,2.00,,,,,,,4,81,78,Y,A,QDWSER,WIDEIN,10,\n", "OUTS \"4\" is out of range 1 to 3"},
      {"QDW10-24S05,24,18-36,+,5,2.00,,,,,,,1,81,101,Y,A,QDWSER,WIDEIN,10,\n",
       "EFFICIENCY \"101\" is out of range 0 to 100"},
      {"QDW10-24S05,24,18-36,+,5,2.00,,,,,,,1,81,78,R,A,QDWSER,WIDEIN,10,\n", "REGULATED \"R\" must be Y or N"},
      {"QDW10-24S05,1000,18-36,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n", "INPUT \"1000\" has more than 3"},
      {"QDW10-24S05,,18-36,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT \"\" is empty: write 0 when not known\n"},
      {"QDW10-24S05,24,18-36,+,5,2.00,,,,,,,1,81,,Y,A,QDWSER,WIDEIN,10,\n",
       "EFFICIENCY \"\" is empty: write 0 when not known\n"},
      // Bounds of one decimal at most, as the search reads them in tenths; all in 7 characters.
      {"QDW10-24S05,24,4.55-18,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"4.55-18\" is not a range such as 18-36 or 4.5-9: bounds must be numbers with at most one "
       "decimal\n"},
      {"QDW10-24S05,24,4.-18,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"4.-18\" is not a range such as 18-36 or 4.5-9: bounds must be numbers"},
      {"QDW10-24S05,24,-18,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"-18\" is not a range such as 18-36 or 4.5-9: bounds must be numbers"},
      {"QDW10-24S05,24,4.5-12.5,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"4.5-12.5\" is longer than 7 characters"},
      {"QDW10-24S05,24,18.5-18,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n",
       "INPUT_RANGE \"18.5-18\" has its low bound above its high bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    spit(dir_ / "DC.csv", kDcHeader + c.row);
    Result r = kxcat("build dc " + (dir_ / "DC.csv").string() + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("DC.csv:2: " + c.message), std::string::npos) << r.err;
  }
  spit(dir_ / "DC.csv", kDcHeader + good);
  EXPECT_EQ(kxcat("build dc " + (dir_ / "DC.csv").string() + " " + dir_.string()).status, 0);
}

TEST_F(KxcatTest, HeaderRowIsChecked) {
  for (const std::string& head : {std::string(""), std::string("MODEL,VOLTS\n"), std::string(kDcHeader)}) {
    spit(dir_ / "AC.csv", head);
    Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("AC.csv:1: "), std::string::npos) << r.err;
  }
  // CRLF line ends and a byte order mark are accepted; an empty catalog is a catalog.
  std::string crlf = std::string("\xEF\xBB\xBF") + kAcHeader;
  // The header ends in a line feed, so inserting at size() - 1 puts the carriage return just
  // before it and makes one CRLF.
  crlf.insert(crlf.size() - 1, "\r");
  spit(dir_ / "AC.csv", crlf);
  EXPECT_EQ(kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string()).status, 0);
}

// A CSV without rows does not silently empty a catalog that holds models.
TEST_F(KxcatTest, AnEmptyBuildOverModelsIsRefusedUnlessAllowed) {
  // The same CSV path and folder serve the whole test: the outcome depends on what the earlier
  // builds left there, so the steps cannot be reordered.
  const std::string csv = (dir_ / "in.csv").string();
  spit(dir_ / "in.csv", kAcSample);
  Result first = kxcat("build ac " + csv + " " + dir_.string());
  ASSERT_EQ(first.status, 0);
  EXPECT_NE(first.out.find("in.csv: 4 models written to "), std::string::npos) << first.out;
  // Read before the refused build, as the proof that it left all three files as they were has to
  // be a comparison of bytes.
  const std::string dat = slurp(dir_ / "AC.DAT"), mem = slurp(dir_ / "AC.MEM"), key = slurp(dir_ / "AC.K01");

  spit(dir_ / "in.csv", kAcHeader);
  Result refused = kxcat("build ac " + csv + " " + dir_.string());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("in.csv: holds no models, and " + (dir_ / "AC.DAT").string() +
                             " holds 4 models; give --allow-empty to replace it with an empty catalog"),
            std::string::npos)
      << refused.err;
  // Nothing on stdout: the "models written" line belongs to a build that wrote something.
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(slurp(dir_ / "AC.DAT"), dat);
  EXPECT_EQ(slurp(dir_ / "AC.MEM"), mem);
  EXPECT_EQ(slurp(dir_ / "AC.K01"), key);

  Result allowed = kxcat("build ac " + csv + " " + dir_.string() + " --allow-empty");
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_NE(allowed.out.find("in.csv: 0 models written to "), std::string::npos) << allowed.out;
  EXPECT_EQ(kxcat("dump " + (dir_ / "AC.DAT").string()).out, kAcHeader);

  // Over an empty catalog, and with a single row.
  EXPECT_EQ(kxcat("build ac " + csv + " " + dir_.string()).status, 0);
  spit(dir_ / "in.csv", std::string(kAcHeader) + "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n");
  Result one = kxcat("build ac " + csv + " " + dir_.string());
  EXPECT_NE(one.out.find("in.csv: 1 model written to "), std::string::npos) << one.out;
}

TEST_F(KxcatTest, AFailedBuildLeavesTheCatalogThereUntouched) {
  spit(dir_ / "in.csv", kAcSample);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
  const std::string dat = slurp(dir_ / "AC.DAT"), mem = slurp(dir_ / "AC.MEM"), key = slurp(dir_ / "AC.K01");
  spit(dir_ / "in.csv", kAcSample + "BAD,+,5\n");
  Result r = kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in.csv:9: 3 fields, expected 30"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir_ / "AC.DAT"), dat);
  EXPECT_EQ(slurp(dir_ / "AC.MEM"), mem);
  EXPECT_EQ(slurp(dir_ / "AC.K01"), key);
  // Also shows that the failed build leaves no half-written or temporary file in the folder.
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"AC.DAT", "AC.K01", "AC.MEM", "in.csv"}));
}

// Damage planted in a good catalog, and what check must say about it.
TEST_F(KxcatTest, CheckFindsPlantedProblems) {
  // Overwrites four bytes in place with a number in the catalog's own byte order, as store_u32
  // writes it. The length of f stays the same as long as at + 4 is within it.
  auto put32 = [](std::string& f, size_t at, uint32_t v) {
    uint8_t b[4];
    store_u32(b, v);
    f.replace(at, 4, reinterpret_cast<const char*>(b), 4);
  };
  // A record of the AC data file takes 87 bytes: a prefix of 5 and an image of 82. The prefix has
  // a status byte first and then the four-byte number of the first memo block, 0 for no memo.
  const size_t kRecord = 87;
  struct Case {
    std::string name;
    std::function<void(std::string& dat, std::string& mem, std::string& key)> damage;
    std::vector<std::string> messages;
  };
  // The header holds at byte 21 the place where record 1 starts. Record r then starts at offset +
  // (r - 1) * 87, so record 2 is at offset + 87 and its memo link at offset + 88.
  auto offset = [](const std::string& dat) { return load_u32(reinterpret_cast<const uint8_t*>(dat.data()) + 21); };
  const std::vector<Case> cases = {
      {"record missing from the key",
       [&](std::string& dat, std::string&, std::string& key) {
         // Builds a sound key over the wrong set of records, so the missing record is the one
         // thing check can find. The declaration has to match the AC key, a string of 15
         // characters at the start of the image, or check would complain of that instead.
         KeyDeclaration k;
         k.length = 15;
         k.components.push_back({FieldType::kString, 0, 15});
         KeyFileBuilder b(k);
         // Record numbers start at 1, and the key is taken from the image, so the 5 bytes of the
         // prefix are skipped: record 3 is read from offset + 2 * 87 + 5, for 82 bytes.
         for (uint32_t r : {1u, 3u, 4u})
           b.add_record(Bytes(reinterpret_cast<const uint8_t*>(dat.data()) + offset(dat) + (r - 1) * kRecord + 5, 82),
                        r);
         std::vector<uint8_t> bytes;
         // A failed ASSERT leaves just this lambda, not the test. The key then stays sound, and
         // the case fails further on when check finds nothing.
         ASSERT_TRUE(b.build(bytes).ok());
         key.assign(bytes.begin(), bytes.end());
       },
       {"AC.K01: record 2 (\"QSD-60-D15\") is missing from the key"}},
      {"wrong live-record numbers and counts",
       [&](std::string& dat, std::string&, std::string&) {
         // Bytes 25 and 9 of the header hold the last live record and the deleted count. Both are
         // made wrong at once to see that check goes on after its first finding.
         put32(dat, 25, 3);
         put32(dat, 9, 1);
       },
       {"AC.DAT: header says last live record 3, it is 4", "AC.DAT: header says deleted count 1, it is 0"}},
      {"record count beyond the file",
       [&](std::string& dat, std::string&, std::string&) { put32(dat, 5, 9); },
       {"AC.DAT: header says 9 records, the file holds 4"}},
      {"memo link beyond the memo file",
       [&](std::string& dat, std::string&, std::string&) { put32(dat, offset(dat) + kRecord + 1, 99); },
       {"AC.MEM: record 2: memo block 99 is beyond the 3 blocks of the memo file"}},
      {"memo chain that loops",
       [&](std::string&, std::string& mem, std::string&) { put32(mem, 6, 1); },
       {"AC.MEM: record 2: memo chain loops back to block 1"}},
      {"two memos sharing a block",
       [&](std::string& dat, std::string&, std::string&) { put32(dat, offset(dat) + 2 * kRecord + 1, 1); },
       {"AC.MEM: block 1 belongs to the memos of records 2 and 3"}},
      {"leaf entries out of order",
       [&](std::string&, std::string&, std::string& key) {
         // Swap the first two entries of the only leaf (node 1).
         std::string a = key.substr(512 + 13, 19), b = key.substr(512 + 13 + 19, 19);
         // Node n starts at byte n * 512, with the header in the place of node 0, and its entries
         // begin 13 bytes in. An entry takes 19 bytes, so the two lie at 525 and 544. Both were
         // copied out beforehand, since the first replace destroys one of them.
         key.replace(512 + 13, 19, b);
         key.replace(512 + 13 + 19, 19, a);
       },
       {"is out of order"}},
      {"broken previous link and wrong entry count",
       [&](std::string&, std::string&, std::string& key) {
         // A node holds the number of the node before it at byte 5. The only leaf has none and
         // should say 0. The entry count changed next is at byte 4 of the file header.
         put32(key, 512 + 5, 7);
         put32(key, 4, 5);
       },
       {"AC.K01: node 1 names node 7 as previous, not 0", "AC.K01: header says entry count 5, it is 4"}},
      {"key file missing", [&](std::string&, std::string&, std::string& key) { key.clear(); },
       {"AC.K01: is missing (KEY FILE MUST BE REBUILT)"}},
      {"memo file not a memo file", [&](std::string&, std::string& mem, std::string&) { mem[0] = 'X'; },
       {"AC.MEM: signature 0x3358, not 0x334D: not a memo file (INVALID MEMO FILE)"}},
      {"record length of the image alone", [&](std::string& dat, std::string&, std::string&) { dat[19] = 82; },
       {"AC.DAT: record length 82 in the header, 87 declared (INVALID RECORD DECLARATION)"}},
  };
  spit(dir_ / "in.csv", kAcSample);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
  const std::string dat0 = slurp(dir_ / "AC.DAT"), mem0 = slurp(dir_ / "AC.MEM"), key0 = slurp(dir_ / "AC.K01");
  // The cases count on this layout: a header of 6 bytes and three blocks of 256, one each for the
  // memos of records 2, 3 and 4. Block b starts at 6 + (b - 1) * 256 with the number of the next
  // block, so writing 1 at byte 6 makes block 1 follow itself.
  ASSERT_EQ(slurp(dir_ / "AC.MEM").size(), 6u + 3 * 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case damages fresh copies of the sound bytes and all files are written again, so
    // damage does not add up from case to case.
    std::string dat = dat0, mem = mem0, key = key0;
    c.damage(dat, mem, key);
    spit(dir_ / "AC.DAT", dat);
    spit(dir_ / "AC.MEM", mem);
    // An emptied key string stands for a missing file, since writing it would leave an empty file,
    // which is something else. The next case puts the file back.
    if (key.empty()) fs::remove(dir_ / "AC.K01");
    else spit(dir_ / "AC.K01", key);
    Result r = kxcat("check " + (dir_ / "AC.DAT").string());
    EXPECT_EQ(r.status, 1);
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
  }
  spit(dir_ / "AC.DAT", dat0);
  spit(dir_ / "AC.MEM", mem0);
  spit(dir_ / "AC.K01", key0);
  // With the sound bytes restored the catalog must pass, which shows that the problems above came
  // from the damage and not from the sample.
  EXPECT_EQ(kxcat("check " + (dir_ / "AC.DAT").string()).status, 0);
}

// The string must reach to at + 4 or beyond: replace near the end would take out fewer bytes than
// it puts in, and lengthen the file.
void put32(std::string& f, size_t at, uint32_t v) {
  uint8_t b[4];
  store_u32(b, v);
  f.replace(at, 4, reinterpret_cast<const char*>(b), 4);
}

// Reads through a bare pointer, with no check against the size of f: the caller must know that
// four bytes are there.
uint32_t get32(const std::string& f, size_t at) { return load_u32(reinterpret_cast<const uint8_t*>(f.data()) + at); }

// The sample catalog built, damaged, and written back: dat, mem and key as strings, an
// empty one not written at all.
class KxcatDamageTest : public KxcatTest {
 protected:
  // The base SetUp makes dir_ and has to run first. If the build fails, the ASSERT ends SetUp with
  // a fatal failure and gtest does not run the test body on empty strings.
  void SetUp() override {
    KxcatTest::SetUp();
    spit(dir_ / "in.csv", kAcSample);
    ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
    dat0_ = slurp(dir_ / "AC.DAT");
    mem0_ = slurp(dir_ / "AC.MEM");
    key0_ = slurp(dir_ / "AC.K01");
  }
  // Takes all three files each time, even when one is damaged, so whatever an earlier case planted
  // or removed is put right.
  void plant(const std::string& dat, const std::string& mem, const std::string& key) {
    for (auto [name, bytes] : {std::pair{"AC.DAT", &dat}, std::pair{"AC.MEM", &mem}, std::pair{"AC.K01", &key}}) {
      if (bytes->empty()) fs::remove(dir_ / name);
      else spit(dir_ / name, *bytes);
    }
  }
  std::string dat_path() const { return (dir_ / "AC.DAT").string(); }
  // The offset of record r's prefix.
  size_t record_at(uint32_t r) const { return get32(dat0_, 21) + (r - 1) * 87; }

  // The bytes of the sound catalog as build wrote it. Tests copy them before changing anything.
  std::string dat0_, mem0_, key0_;
};

// Catalogs that the selector's own open refuses: check and dump both say so, naming the
// file, the error text and whether OPEN reports it or ends the program.
TEST_F(KxcatDamageTest, WhatTheSelectorsOpenRefusesIsRefused) {
  struct Case {
    std::string name;
    std::function<void(std::string& dat, std::string& mem, std::string& key)> damage;
    std::string message;
  };
  // Single bytes are patched, and numbers are stored low byte first. The attribute word of the
  // sample is 0x0028, so setting 0x10 gives the 0x0038 of the message. The memo length 539 is 2 *
  // 256 + 27, and writing 26 in its low byte makes it 538. Clearing the second byte of the memo
  // signature 0x334D leaves 0x004D.
  const std::vector<Case> cases = {
      {"key file missing", [](std::string&, std::string&, std::string& key) { key.clear(); },
       "AC.K01: is missing (KEY FILE MUST BE REBUILT): OPEN reports error 46"},
      {"memo file missing", [](std::string&, std::string& mem, std::string&) { mem.clear(); },
       "AC.MEM: is missing (MEMO FILE NOT FOUND): OPEN reports error 73"},
      {"memo signature", [](std::string&, std::string& mem, std::string&) { mem[1] = 0; },
       "AC.MEM: signature 0x004D, not 0x334D: not a memo file (INVALID MEMO FILE): OPEN reports error 60"},
      {"attribute bit 4", [](std::string& dat, std::string&, std::string&) { dat[2] |= 0x10; },
       "AC.DAT: attribute bit 4 is set (attribute word 0x0038) (DATA FILE DOES NOT MATCH PROGRAM): OPEN reports error 27"},
      {"key entry size", [](std::string&, std::string&, std::string& key) { key[31] = 18; },
       "AC.K01: entry size 18 in the header, 19 for the declared key length 15 (DATA FILE DOES NOT MATCH PROGRAM): "
       "OPEN reports error 27"},
      {"data signature", [](std::string& dat, std::string&, std::string&) { dat[0] = 'X'; },
       "AC.DAT: signature 0x3358, not 0x3346: not a data file (INVALID DATA FILE): OPEN ends the program with error 36"},
      {"key count", [](std::string& dat, std::string&, std::string&) { dat[4] = 2; },
       "AC.DAT: key count 2 in the header, 1 declared (INVALID RECORD DECLARATION): OPEN ends the program with error 47"},
      {"attribute word without the memo bit", [](std::string& dat, std::string&, std::string&) { dat[2] = 0x20; },
       "AC.DAT: attribute word 0x0020 in the header, 0x0028 declared (bits 1, 2, 3 and 5 must agree) (INVALID RECORD "
       "DECLARATION)"},
      {"memo length", [](std::string& dat, std::string&, std::string&) { dat[67] = 26; },
       "AC.MEM: memo length 538 in the header of the data file, 539 declared"},
      {"key attributes", [](std::string&, std::string&, std::string& key) { key[28] = 0; },
       "AC.K01: key attributes 0x00 in the header, 0x20 declared (bits 4-6 must agree) (INVALID KEY DECLARATION): OPEN "
       "ends the program with error 42"},
      {"key root beyond the file", [](std::string&, std::string&, std::string& key) { put32(key, 0, 40); },
       "AC.K01: root node 40 is not among nodes 1 to 1 (INVALID KEY FILE): OPEN ends the program with error 38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dat = dat0_, mem = mem0_, key = key0_;
    c.damage(dat, mem, key);
    plant(dat, mem, key);
    Result check = kxcat("check " + dat_path());
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find(c.message), std::string::npos) << check.err;
    // Exactly one problem: a catalog the open refuses is not examined further, so no findings that
    // merely follow from the first are added.
    EXPECT_NE(check.out.find("1 problem\n"), std::string::npos) << check.out;
    Result dump = kxcat("dump " + dat_path());
    EXPECT_EQ(dump.status, 1);
    EXPECT_NE(dump.err.find(c.message), std::string::npos) << dump.err;
    // No header row either: a dump sent to a file must not pass for an empty catalog when the open
    // was refused.
    EXPECT_EQ(dump.out, "");
    // The selector's error report of a fatal open leaves no dump file beside the catalog.
    EXPECT_FALSE(fs::exists(dir_ / "TAVORIN.DMP"));
  }
}

// A lock left set and an attribute bit 7 unlike the declaration's are what the selector's
// open repairs. Check and dump leave the file as it is: check reports the repair as a
// problem (every time), dump as a note on stderr, with the rows all there.
TEST_F(KxcatDamageTest, RepairsOfTheSelectorsOpenAreReportedNotMade) {
  struct Case {
    uint8_t set;
    std::string message;
  };
  // 0x01 is the lock bit and 0x80 is bit 7 of the attribute word, whose low byte is byte 2 of the
  // data file.
  for (const Case& c : {Case{0x01, "AC.DAT: is marked locked (lock bit or busy marker set)"},
                        Case{0x80, "AC.DAT: attribute bit 7 differs from the declaration"}}) {
    SCOPED_TRACE(c.message);
    std::string dat = dat0_;
    dat[2] = static_cast<char>(dat[2] | c.set);
    plant(dat, mem0_, key0_);
    // Runs twice because a repair made on the quiet would show in the second round: check would
    // then find nothing.
    for (int round = 0; round < 2; ++round) {
      Result r = kxcat("check " + dat_path());
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("1 problem\n"), std::string::npos) << r.out;
      EXPECT_EQ(slurp(dir_ / "AC.DAT"), dat);
    }
    Result d = kxcat("dump " + dat_path());
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.err.find("kxcat: note: "), std::string::npos) << d.err;
    EXPECT_NE(d.err.find(c.message), std::string::npos) << d.err;
    // The last model of the sample is looked for, as it shows that the dump went on to the end in
    // spite of the note.
    EXPECT_NE(d.out.find("qlt-51212-1"), std::string::npos);
    EXPECT_EQ(slurp(dir_ / "AC.DAT"), dat);
  }
  // A busy marker left set is a lock like the lock bit.
  std::string dat = dat0_;
  // The busy marker is a number at byte 71 of the header. Any value but 0 would do as a marker
  // left set; the lock bit itself stays clear here.
  put32(dat, 71, 7);
  plant(dat, mem0_, key0_);
  Result r = kxcat("check " + dat_path());
  EXPECT_NE(r.err.find("AC.DAT: is marked locked"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(dir_ / "AC.DAT"), dat);
}

// dump reads as the selector does: deleted records are skipped, and the loop ends at the
// last live record the header names; a memo chain that loops is read until the field is full.
TEST_F(KxcatDamageTest, DumpReadsWhatTheSelectorReads) {
  const std::string header = kAcHeader;
  // Gives the model number of each row, the text from the start of a row to its first comma. It
  // fits this sample alone: no memo line may start with Q or q, and a lower-case model must come
  // after the capital ones, because "\nq" is tried only when no "\nQ" is left.
  auto rows_of = [&](const std::string& csv) {
    std::vector<std::string> models;
    for (size_t at = csv.find('\n') + 1; at < csv.size();) {
      models.push_back(csv.substr(at, csv.find(',', at) - at));
      // Rows with quoted memos hold line breaks; the sample's models all start a line.
      size_t next = csv.find("\nQ", at);
      if (next == std::string::npos) next = csv.find("\nq", at);
      at = next == std::string::npos ? csv.size() : next + 1;
    }
    return models;
  };
  {
    SCOPED_TRACE("last live record stated as 2");
    std::string dat = dat0_;
    // Records 3 and 4 are still in the file and live. Just the header's last live record, at byte
    // 25, says the reading ends at 2.
    put32(dat, 25, 2);
    plant(dat, mem0_, key0_);
    Result r = kxcat("dump " + dat_path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows_of(r.out), (std::vector<std::string>{"QSA-50-12", "QSD-60-D15"}));
  }
  {
    SCOPED_TRACE("record 2 deleted, the header's counts kept true");
    std::string dat = dat0_;
    // The status byte 0x10 marks the record deleted. The lines after it clear the number that
    // follows, set the deleted count at byte 9 to 1 and enter record 2 at byte 33, so that the
    // header agrees with the records and just the key is left behind.
    dat[record_at(2)] = 0x10;
    put32(dat, record_at(2) + 1, 0);
    put32(dat, 9, 1);
    put32(dat, 33, 2);
    plant(dat, mem0_, key0_);
    Result r = kxcat("dump " + dat_path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows_of(r.out), (std::vector<std::string>{"QSA-50-12", "QSM-400-D", "qlt-51212-1"}));
    // The key still names it: check says so.
    Result c = kxcat("check " + dat_path());
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("AC.K01: entry \"QSD-60-D15\" names record 2, which is not a live record"),
              std::string::npos)
        << c.err;
  }
  {
    // The selector reads such a chain until the memo field is full; check calls it damage.
    SCOPED_TRACE("memo chain that loops");
    std::string mem = mem0_;
    // Block 1 now follows itself. A block has 256 bytes with 4 taken by the link, so a field of
    // 539 characters is full after the third reading of the block, and dump ends with all four
    // rows.
    put32(mem, 6, 1);
    plant(dat0_, mem, key0_);
    Result r = kxcat("dump " + dat_path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows_of(r.out).size(), 4u);
    Result c = kxcat("check " + dat_path());
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("AC.MEM: record 2: memo chain loops back to block 1"), std::string::npos) << c.err;
  }
}

// A synthetic catalog of 60 models: a key tree of two levels (three leaves under the root),
// memos of up to three blocks.
class KxcatTreeTest : public KxcatTest {
 protected:
  void SetUp() override {
    KxcatTest::SetUp();
    ASSERT_EQ(kxcat("gen ac 60 " + dir_.string()).status, 0);
    dat0_ = slurp(dir_ / "AC.DAT");
    mem0_ = slurp(dir_ / "AC.MEM");
    key0_ = slurp(dir_ / "AC.K01");
    // The tests change byte 33, the low byte of the level count, and expect messages that name a
    // depth of 2. If gen came to write a tree of another depth, they would fail for no fault of
    // check, so the depth is settled here.
    ASSERT_EQ(static_cast<uint8_t>(key0_[33]), 2) << "levels";
  }
  uint32_t root() const { return get32(key0_, 0); }
  // The first record whose memo fills three blocks, and its last block.
  std::pair<uint32_t, uint32_t> three_block_memo() const {
    const uint32_t offset = get32(dat0_, 21), records = get32(dat0_, 5);
    for (uint32_t r = 1; r <= records; ++r) {
      uint32_t b = get32(dat0_, offset + (r - 1) * 87 + 1);
      std::vector<uint32_t> chain;
      // The walk stops at four blocks, which is enough to tell that a chain is not one of three
      // and keeps the loop finite if the links should ever run in a circle.
      while (b != 0 && chain.size() < 4) {
        chain.push_back(b);
        b = get32(mem0_, 6 + (b - 1) * 256);
      }
      if (chain.size() == 3) return {r, chain.back()};
    }
    // ADD_FAILURE marks the test as failed and goes on. An ASSERT cannot be used here, because it
    // returns without a value.
    ADD_FAILURE() << "no memo of three blocks";
    return {0, 0};
  }
  // Writes all three files on each call, so nothing remains of an earlier case. An empty string
  // gives an empty file here, not a missing one.
  Result check(const std::string& dat, const std::string& mem, const std::string& key) {
    spit(dir_ / "AC.DAT", dat);
    spit(dir_ / "AC.MEM", mem);
    spit(dir_ / "AC.K01", key);
    return kxcat("check " + (dir_ / "AC.DAT").string());
  }
  std::string dat0_, mem0_, key0_;
};

// Key trees whose header and nodes disagree: every walk of check stays inside the file and
// ends, and check says what disagrees.
TEST_F(KxcatTreeTest, CheckReportsATreeItsHeaderMisdescribes) {
  struct Case {
    std::string name;
    std::function<void(std::string& key)> damage;
    std::string message;
  };
  const uint32_t r = root();
  // Byte root_at + 1 holds the root's link to the next node, and root_at + 13 the number of its
  // first child.
  const size_t root_at = size_t{r} * 512;
  // The expected numbers follow from the shape of the tree. With its next link set to 1 the root
  // is followed by the three leaves, which makes 4 nodes on a level that should have 1. With the
  // root number set to 1 the tree starts at a leaf and has a single level, against 2 in the
  // header.
  const std::vector<Case> cases = {
      {"level count above the depth", [](std::string& k) { k[33] = 3; }, "header says 3 levels, the tree has 2"},
      {"level count 65535", [](std::string& k) { k[33] = k[34] = '\xFF'; },
       "header says 65535 levels, the tree has 2"},
      {"a root that is a leaf", [](std::string& k) { put32(k, 0, 1); }, "header says 2 levels, the tree has 1"},
      {"a root whose next link is 1", [&](std::string& k) { put32(k, root_at + 1, 1); },
       "the root level holds 4 nodes, not 1"},
      {"a first child that names its own node", [&](std::string& k) { put32(k, root_at + 13, r); },
       "node " + std::to_string(r) + " leads down to node " + std::to_string(r) + ", which is already on the tree (itself)"},
      {"level count 0, the nodes all zero",
       [](std::string& k) {
         k[33] = k[34] = 0;
         // Starts at byte 512 so that the file header stays: it still claims 60 entries, and that
         // claim is what the level count of 0 contradicts.
         std::fill(k.begin() + 512, k.end(), '\0');
       },
       "header says 0 levels for 60 entries"},
      {"level count 0 over a sound tree", [](std::string& k) { k[33] = 0; }, "header says 0 levels for 60 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string key = key0_;
    c.damage(key);
    Result res = check(dat0_, mem0_, key);
    EXPECT_EQ(res.status, 1) << res.err;
    EXPECT_NE(res.err.find("AC.K01: " + c.message), std::string::npos) << res.err;
  }
}

TEST_F(KxcatTreeTest, CheckFindsWhatTheReaderLetsPass) {
  auto [record, last] = three_block_memo();
  ASSERT_NE(record, 0u);
  // The link at the start of the memo's third and last block. The memo is complete by then and a
  // reader has no need to follow it, so a wrong number here does not show in the text.
  const size_t link_at = 6 + size_t{last - 1} * 256;
  // The key descriptor comes after 85 bytes of header and 27 bytes for each field, the number of
  // fields being at byte 13. Its first byte is the number of components, which the cases set to 0,
  // 2 and 255.
  const size_t key_descriptor = 85 + size_t{load_u16(reinterpret_cast<const uint8_t*>(dat0_.data()) + 13)} * 27;
  const std::string memo = "AC.MEM: record " + std::to_string(record) + ": memo block " + std::to_string(last) +
                           ", the last the memo fills, links on to block ";
  struct Case {
    std::string name;
    std::function<void(std::string& dat, std::string& mem, std::string& key)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the last memo block names itself", [&](std::string&, std::string& m, std::string&) { put32(m, link_at, last); },
       memo + std::to_string(last) + ", which names itself"},
      {"the last memo block links past the file",
       [&](std::string&, std::string& m, std::string&) { put32(m, link_at, 1000); },
       memo + "1000, which lies past the"},
      {"the last memo block links to 0xFFFFFFFF",
       [&](std::string&, std::string& m, std::string&) { put32(m, link_at, 0xFFFFFFFF); },
       memo + "4294967295, which is 0xFFFFFFFF"},
      {"a key descriptor of 0 components", [&](std::string& d, std::string&, std::string&) { d[key_descriptor] = 0; },
       "AC.DAT: the descriptor of key 1 claims 0 components, 1 declared"},
      {"a key descriptor of 2 components", [&](std::string& d, std::string&, std::string&) { d[key_descriptor] = 2; },
       "AC.DAT: the descriptor of key 1 claims 2 components, 1 declared"},
      {"a key descriptor of 255 components",
       [&](std::string& d, std::string&, std::string&) { d[key_descriptor] = '\xFF'; },
       "AC.DAT: the descriptor of key 1 claims 255 components, whose descriptors run past the data offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dat = dat0_, mem = mem0_, key = key0_;
    c.damage(dat, mem, key);
    Result res = check(dat, mem, key);
    EXPECT_EQ(res.status, 1) << res.err;
    EXPECT_NE(res.err.find(c.message), std::string::npos) << res.err;
  }
  // Lesser findings: named as notes, counted apart, the catalog still healthy.
  struct Note {
    std::string name;
    std::function<void(std::string& mem, std::string& key)> damage;
    std::string message;
  };
  // The 512 zero bytes added to the memo file are two blocks of 256 that no record leads to, hence
  // the 2 of the message. Byte 25 is one of the reserved bytes 24 to 27 of the key header.
  const std::vector<Note> notes = {
      {"memo blocks no memo uses", [](std::string& m, std::string&) { m += std::string(512, '\0'); },
       "AC.MEM: 2 blocks belong to no memo"},
      {"reserved bytes of the key header", [](std::string&, std::string& k) { k[25] = 1; },
       "AC.K01: the reserved bytes 24-27 of the header are not zero"},
  };
  for (const Note& n : notes) {
    SCOPED_TRACE(n.name);
    std::string mem = mem0_, key = key0_;
    n.damage(mem, key);
    Result res = check(dat0_, mem, key);
    // A note leaves the exit status at 0, so a script that goes by the status takes the catalog as
    // healthy, while the text still appears on stderr.
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_NE(res.err.find("kxcat: note: "), std::string::npos) << res.err;
    EXPECT_NE(res.err.find(n.message), std::string::npos) << res.err;
    EXPECT_NE(res.out.find("0 problems (1 note)"), std::string::npos) << res.out;
  }
  EXPECT_EQ(check(dat0_, mem0_, key0_).status, 0);
}

// --help wherever it stands: the usage with its options and defaults on stdout, exit 0.
TEST_F(KxcatTest, HelpPrintsTheUsageWithItsDefaults) {
  for (const char* args : {"--help", "-h", "help", "build --help", "check -h", "gen ac 5 --help"}) {
    SCOPED_TRACE(args);
    Result r = kxcat(args);
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the very start only, so this asks whether the output
    // begins with the usage line, without searching the rest.
    EXPECT_EQ(r.out.rfind("usage: kxcat build ac|dc SOURCE.csv DIR [--allow-empty]", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--allow-empty  build: a CSV without rows may replace a catalog that holds models"),
              std::string::npos);
    EXPECT_NE(r.out.find("(default: refused"), std::string::npos);
    EXPECT_NE(r.out.find("a fixed seed"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(KxcatTest, UsageAndFileErrors) {
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", 2, "kxcat: no command given; see kxcat --help\n"},
      {"frobnicate", 2, "unknown command \"frobnicate\""},
      {"build xx a b", 2, "\"xx\" is neither ac nor dc"},
      {"build ac only-two", 2, "build takes 3 arguments"},
      {"gen ac lots " + dir_.string(), 2, "N must be a whole number"},
      {"dump", 2, "dump takes 1 argument"},
      {"build ac " + (dir_ / "missing.csv").string() + " " + dir_.string(), 1,
       "missing.csv: cannot be read: No such file or directory"},
      {"build ac " + dir_.string() + " " + dir_.string(), 1, ": cannot be read: Is a directory"},
      {"build ac x.csv " + dir_.string() + " --allow-empty --allow-empty", 2, "--allow-empty is given twice"},
      {"template", 2, "template takes 1 argument"},
      {"template ac dc", 2, "template takes 1 argument"},
      {"template xx", 2, "\"xx\" is neither ac nor dc"},
      {"reindex", 2, "reindex takes 1 argument"},
      {"reindex " + (dir_ / "XY.DAT").string(), 1, "XY.DAT\" is not a catalog file name"},
      // An offending argument is quoted short, however long it is.
      {std::string(5000, 'z'), 2, "unknown command \"" + std::string(40, 'z') + "\"... (5000 characters); see kxcat --help\n"},
      {"--" + std::string(5000, 'z'), 2, "unknown option \"--" + std::string(38, 'z') + "\"... (5002 characters); see kxcat --help\n"},
      {"build " + std::string(5000, 'q') + " a b", 2, "\"" + std::string(40, 'q') + "\"... (5000 characters) is neither"},
      // A C1 control character (U+009B begins a terminal command) reaches the terminal escaped.
      {"template \xC2\x9B" "1m", 2, "kxcat: \"\\u009B1m\" is neither ac nor dc"},
      {"gen dc 5 " + (dir_ / "nodir").string(), 1, "nodir: no such directory"},
      {"dump " + (dir_ / "AC.DAT").string(), 1, "AC.DAT"},
      {"check " + (dir_ / "XY.DAT").string(), 1, "XY.DAT"},
      {"dump --frobnicate x", 2, "unknown option \"--frobnicate\""},
      {"dump " + (dir_ / "AC.DAT").string() + " --allow-empty", 2, "--allow-empty is an option of build only"},
      {"dump " + (dir_ / "AC.DAT").string() + " --help-file KX.HLP", 2, "--help-file is an option of check only"},
      {"check " + (dir_ / "AC.DAT").string() + " --help-file", 2, "--help-file needs a value: the help file"},
      {"check " + (dir_ / "AC.DAT").string() + " --help-file=", 2, "--help-file needs a value: the help file"},
      {"check " + (dir_ / "AC.DAT").string() + " --help-file a --help-file=b", 2, "--help-file is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = kxcat(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 500);
    EXPECT_LT(r.err.find('\n'), 200u) << "the message is short";
    // A usage error is its one line and where the usage is, nothing more.
    if (c.status == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 500);
      EXPECT_TRUE(r.err.ends_with("; see kxcat --help\n")) << r.err.substr(0, 500);
      EXPECT_EQ(r.out, "");
    }
  }
}

// Every row is checked: a maintainer mends a CSV in one round.
TEST_F(KxcatTest, BuildReportsEveryBadRowWithItsLine) {
  const std::string good = "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
  const std::string csv = std::string(kAcHeader) + good +                          // line 2
                          "QSB-1,+,12,4.175,,,,,,,,,,,,,1,yes,Y,N,N,10,A,X,4.67,2.50,1.10,,50,\n" +  // 3: three problems
                          "QSC-1,+,5\n" +                                                   // 4
                          good +                                                            // 5: the number again
                          "QSD-1,+,12,4.17,,,,,,,,,,,,,9,Y,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\n";    // 6: OUTS alone
  spit(dir_ / "AC.csv", csv);
  Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1);
  const std::string at = "kxcat: " + (dir_ / "AC.csv").string();
  EXPECT_EQ(r.err, at + ":3: RATING1 \"4.175\" has more than 2 decimals\n" +
                       at + ":3: MARK_U \"yes\" must be Y or N or empty\n" +
                       at + ":3: TECH \"X\" must be S or L\n" +
                       at + ":4: 3 fields, expected 30\n" +
                       at + ":5: MODEL \"QSA-50-12\" is already on line 2\n" +
                       at + ":6: OUTS \"9\" is out of range 1 to 5\n" +
                       at + ": 6 problems, nothing written\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"AC.csv"});

  // Rows after a syntax error cannot be read; those before it are all reported.
  spit(dir_ / "AC.csv", std::string(kAcHeader) + "QSC-1,+,5\n" + good + "\"open\n");
  r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.err, at + ":2: 3 fields, expected 30\n" + at + ":4: quoted field not closed\n" + at +
                       ": 2 problems, nothing written\n");

  // After 50 messages the rest are counted.
  std::string many = kAcHeader;
  for (int i = 0; i < 60; ++i) many += "M" + std::to_string(i) + ",+,5\n";
  spit(dir_ / "AC.csv", many);
  r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1);
  // 50 messages, the line with the 10 more and the closing count make 52 lines.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 52);
  EXPECT_NE(r.err.find(at + ":51: 3 fields"), std::string::npos);
  EXPECT_EQ(r.err.find(at + ":52: 3 fields"), std::string::npos);
  EXPECT_NE(r.err.find(at + ": and 10 more problems\n" + at + ": 60 problems, nothing written\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"AC.csv"});
}

// A repeated model number is found once every row is in, and takes its place among the
// other problems in line order, with the line of the row it repeats, however many lines lie
// between (blank lines, comments of several lines).
TEST_F(KxcatTest, RepeatedModelNumbersAreReportedInLineOrderWithTheLineTheyRepeat) {
  const std::string good = "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
  const std::string tall = "QSB-2,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\"one\ntwo\nthree\"\n";
  std::string csv = std::string(kAcHeader) + good + std::string(300, '\n') + tall;  // lines 2, 303 to 305
  csv += "qsb-2,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\n";      // 306
  for (int i = 0; i < 60; ++i) csv += i % 2 ? good : "X" + std::to_string(i) + ",+,5\n";  // 307 on
  spit(dir_ / "AC.csv", csv);
  Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1);
  const std::string at = "kxcat: " + (dir_ / "AC.csv").string();
  std::string expected = at + ":306: MODEL \"QSB-2\" is already on line 303\n" + "kxcat: warning: " + at.substr(7) +
                         ":306: MODEL \"qsb-2\" holds lower-case letters: the selector's model-number field types "
                         "capitals only, so it can only be reached from the not-found list\n";
  for (int i = 0; i < 49; ++i)
    expected += at + ":" + std::to_string(307 + i) +
                (i % 2 ? ": MODEL \"QSA-50-12\" is already on line 2\n" : ": 3 fields, expected 30\n");
  expected += at + ": and 11 more problems\n" + at + ": 61 problems, nothing written\n";
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"AC.csv"});
}

// Warnings wait for the end of a build that passes, however many there are.
TEST_F(KxcatTest, EveryLowerCaseWarningIsGivenInLineOrder) {
  std::string csv = kAcHeader, expected;
  // Row i stands on line i + 2, after the header. 8000 warnings are far above the 50 at which
  // problems are cut off, so this shows that warnings have no such limit.
  for (int i = 0; i < 8000; ++i) {
    const std::string model = "qsa-" + std::to_string(i);
    csv += model + ",+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\n";
    expected += "kxcat: warning: " + (dir_ / "AC.csv").string() + ":" + std::to_string(i + 2) + ": MODEL \"" + model +
                "\" holds lower-case letters: the selector's model-number field types capitals only, so it can "
                "only be reached from the not-found list\n";
  }
  spit(dir_ / "AC.csv", csv);
  Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 0);
  // Compared with EXPECT_TRUE so that a failure prints the two sizes and not both texts of 8000
  // lines.
  EXPECT_TRUE(r.err == expected) << r.err.size() << " bytes of warnings, " << expected.size() << " expected";
  EXPECT_NE(r.out.find("8000 models written"), std::string::npos);
}

// A lower-case model number cannot be typed into the selector: build says so, and builds.
TEST_F(KxcatTest, BuildWarnsOfLowerCaseModelNumbers) {
  spit(dir_ / "in.csv", kAcSample);
  Result r = kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "kxcat: warning: " + (dir_ / "in.csv").string() +
                       ":8: MODEL \"qlt-51212-1\" holds lower-case letters: the selector's model-number field types "
                       "capitals only, so it can only be reached from the not-found list\n");
  EXPECT_NE(r.out.find("4 models written"), std::string::npos);
  spit(dir_ / "in.csv", kDcSample);
  r = kxcat("build dc " + (dir_ / "in.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "") << "upper-case numbers draw no warning";
}

// Ranges with a decimal bound are built and dumped back as they were written.
TEST_F(KxcatTest, RangeBoundsWithOneDecimalAreBuiltAsWritten) {
  const std::string csv = std::string(kDcHeader) +
                          "QDA-1,12,4.5-18,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n"
                          "QDA-2,24,9.5-36,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n"
                          "QDA-3,48,10.5-75,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n"
                          "QDA-4,24,18-36.5,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n"
                          "QDA-5,12,9.5-9.5,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n";
  spit(dir_ / "DC.csv", csv);
  Result r = kxcat("build dc " + (dir_ / "DC.csv").string() + " " + dir_.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kxcat("dump " + (dir_ / "DC.DAT").string()).out, csv);
}

// A repeated model number is reported in the same round as the other problems, whether the
// row it repeats, or the repeat, has problems of its own. A row whose MODEL is refused, or
// whose fields cannot be told apart, repeats nothing.
TEST_F(KxcatTest, RepeatsAmongRefusedRowsAreReportedInTheSameRound) {
  const std::string row = ",+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\n";
  const std::string bad_tech = ",+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,swi,4.67,2.50,1.10,,50,\n";
  const std::string bad_mark = ",+,12,4.17,,,,,,,,,,,,,1,yes,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\n";
  const std::string csv = std::string(kAcHeader) + "QSA-1" + row +  // 2
                          "QSB-1" + bad_tech +                      // 3
                          "QSB-1" + row +                           // 4: repeats a refused row
                          "QSA-1" + bad_mark +                      // 5: a refused repeat
                          "QSC-1,+,5\n" +                           // 6: not a row to key
                          "QSC-1" + row +                           // 7
                          "A-MODEL-NUMBER-16" + row +               // 8: MODEL refused
                          "A-MODEL-NUMBER-16" + bad_tech;           // 9
  spit(dir_ / "AC.csv", csv);
  Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1);
  const std::string at = "kxcat: " + (dir_ / "AC.csv").string();
  EXPECT_EQ(r.err, at + ":3: TECH \"swi\" must be S or L\n" +
                       at + ":4: MODEL \"QSB-1\" is already on line 3\n" +
                       at + ":5: MODEL \"QSA-1\" is already on line 2\n" +
                       at + ":5: MARK_U \"yes\" must be Y or N or empty\n" +
                       at + ":6: 3 fields, expected 30\n" +
                       at + ":8: MODEL \"A-MODEL-NUMBER-16\" is longer than 15 characters\n" +
                       at + ":9: MODEL \"A-MODEL-NUMBER-16\" is longer than 15 characters\n" +
                       at + ":9: TECH \"swi\" must be S or L\n" +
                       at + ": 8 problems, nothing written\n");
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"AC.csv"});
}

// A header that is not the template's names what is wrong with it.
TEST_F(KxcatTest, AWrongHeaderNamesEachColumnAmiss) {
  const std::string header = std::string(kAcHeader).substr(0, std::string(kAcHeader).size() - 1);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string h = header;
    h.replace(h.find(from), from.size(), to);
    return h;
  };
  struct Case {
    std::string name, header;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"a misspelt column", replaced(",WATTS,", ",WATT,"),
       {"the header row has \"WATT\", which is not a column", "the header row lacks WATTS"}},
      {"letter case", replaced(",WATTS,", ",watts,"),
       {"the header row has \"watts\", which is not a column", "the header row lacks WATTS"}},
      {"a blank after a name", replaced(",TECH,", ",TECH ,"),
       {"the header row has \"TECH \", which is not a column", "the header row lacks TECH"}},
      {"a column twice", replaced(",VOLTS1,", ",RATING1,"),
       {"the header row has RATING1 twice", "the header row lacks VOLTS1"}},
      {"a column missing", replaced(",COMMENTS", ""), {"the header row lacks COMMENTS"}},
      {"a column more", header + ",NOTES", {"the header row has \"NOTES\", which is not a column"}},
      {"another order", replaced("VOLTS1,RATING1", "RATING1,VOLTS1"),
       {"the header row has RATING1 as column 3, where VOLTS1 belongs (kxcat template ac prints the header row)"}},
      {"a row of values", "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,",
       {"the first row names no column: it must be the header row (kxcat template ac prints the header row)"}},
  };
  const std::string at = "kxcat: " + (dir_ / "AC.csv").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A bad row after it is not read: without the columns no row can be.
    spit(dir_ / "AC.csv", c.header + "\nQSC-1,+,5\n");
    Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    std::string expected;
    for (const std::string& p : c.problems) expected += at + ":1: " + p + "\n";
    expected += at + ": " + std::to_string(c.problems.size()) +
                (c.problems.size() == 1 ? " problem" : " problems") + ", nothing written\n";
    EXPECT_EQ(r.err, expected);
  }
  // The DC/DC header for an AC/DC catalog: every column of either side named.
  spit(dir_ / "AC.csv", kDcHeader);
  Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(at + ":1: the header row has \"INPUT_RANGE\", which is not a column\n"), std::string::npos);
  EXPECT_NE(r.err.find(at + ":1: the header row lacks MARK_U\n"), std::string::npos);
  EXPECT_EQ(r.err.find("POLARITY1"), std::string::npos) << "a column both have is not named";
}

// Warnings are given with the problems, in line order, a line's problems first.
TEST_F(KxcatTest, WarningsAreGivenWithTheProblems) {
  const std::string row = ",+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\n";
  const std::string csv = std::string(kAcHeader) + "qsa-1" + row +                       // 2
                          "qsa-2,+,12,x,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,,50,\n" +  // 3
                          "QSA-3" + row + "QSC-1,+,5\n" +                                  // 4, 5
                          "QSA-1" + row;                                                   // 6
  spit(dir_ / "AC.csv", csv);
  Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1);
  const std::string at = (dir_ / "AC.csv").string();
  auto lower = [&](int line, const std::string& model) {
    return "kxcat: warning: " + at + ":" + std::to_string(line) + ": MODEL \"" + model +
           "\" holds lower-case letters: the selector's model-number field types capitals only, so it can only be "
           "reached from the not-found list\n";
  };
  EXPECT_EQ(r.err, lower(2, "qsa-1") + "kxcat: " + at + ":3: RATING1 \"x\" is not a number with up to 2 decimals\n" +
                       lower(3, "qsa-2") + "kxcat: " + at + ":5: 3 fields, expected 30\n" + "kxcat: " + at +
                       ":6: MODEL \"QSA-1\" is already on line 2\n" + "kxcat: " + at +
                       ": 3 problems, nothing written\n");
  EXPECT_EQ(listing(dir_), std::vector<std::string>{"AC.csv"});
}

// A DC/DC model with INPUT 0 and a range is looked up with input 0: build says so, and builds.
TEST_F(KxcatTest, BuildWarnsOfARangeWithInputZero) {
  const std::string csv = std::string(kDcHeader) +
                          "QDA-1,0,18-36,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n"    // 2: warned
                          "QDA-2,0,,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n"         // 3: no range
                          "QDA-3,24,18-36,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n"   // 4: its own input
                          "QDA-4,0.0,9.5-18,+,5,2.00,,,,,,,1,81,78,Y,A,,,10,\n";  // 5: warned
  spit(dir_ / "DC.csv", csv);
  Result r = kxcat("build dc " + (dir_ / "DC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 1) << "INPUT is whole volts";
  auto warning = [&](int line, const std::string& input, const std::string& range) {
    return "kxcat: warning: " + (dir_ / "DC.csv").string() + ":" + std::to_string(line) + ": INPUT \"" + input +
           "\" with INPUT_RANGE \"" + range +
           "\": its looked-up list will search input 0 (a model-number lookup searches the model's own INPUT) and "
           "list every model whose INPUT is 0; give INPUT a voltage of the range\n";
  };
  EXPECT_NE(r.err.find(warning(2, "0", "18-36")), std::string::npos) << r.err;
  std::string fixed = csv;
  fixed.replace(fixed.find("0.0,"), 4, "00,");
  spit(dir_ / "DC.csv", fixed);
  r = kxcat("build dc " + (dir_ / "DC.csv").string() + " " + dir_.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, warning(2, "0", "18-36") + warning(5, "00", "9.5-18"));
  EXPECT_NE(r.out.find("4 models written"), std::string::npos);
}

// A record or a field longer than the catalog's rows can hold ends the reading at its line,
// before more of it is read: a line that never ends costs no more memory than a row.
TEST_F(KxcatTest, ARecordLongerThanARowCanHoldEndsTheReading) {
  const std::string at = "kxcat: " + (dir_ / "AC.csv").string();
  const std::string good = "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,";
  struct Case {
    std::string name, row, message;
  };
  const std::vector<Case> cases = {
      {"a field on one line", good + std::string(10 << 20, 'c'),
       ":4: a field longer than the 1628 bytes a field may hold\n"},
      {"a quoted field of many lines", good + "\"" + std::string(1 << 20, '\n'),
       ":4: a field longer than the 1628 bytes a field may hold\n"},
      {"fields without end", std::string(1 << 20, ','), ":4: a record longer than the "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir_ / "AC.csv", kAcHeader + good + "\nQSC-1,+,5\n" + c.row + "\nQSC-2,+,5\n");
    Result r = kxcat("build ac " + (dir_ / "AC.csv").string() + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    // The rows before it are all checked; it ends the list.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), at + ":3: 3 fields, expected 30\n") << r.err;
    EXPECT_NE(r.err.find(at + c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(at + ": 2 problems, nothing written\n"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"AC.csv"});
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit a small address space";
#else
  // /dev/zero is a line without end: under 200 MB of address space it is refused at once.
  const std::string cmd = "bash -c 'ulimit -v 200000 && exec " + std::string(KX_BINARY_DIR) + "/bin/kxcat build ac /dev/zero " +
                          dir_.string() + "' 2>" + (dir_ / "err").string();
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(slurp(dir_ / "err"), "kxcat: /dev/zero:1: a field longer than the 1628 bytes a field may hold\n"
                                 "kxcat: /dev/zero: 1 problem, nothing written\n");
#endif
}

TEST_F(KxcatTest, TemplatePrintsTheHeaderBuildReads) {
  // "DC" in capitals is given on purpose among the pairs: template and build both have to take the
  // kind in either case.
  for (auto [kind, header] : {std::pair{"ac", kAcHeader}, std::pair{"DC", kDcHeader}}) {
    SCOPED_TRACE(kind);
    Result r = kxcat(std::string("template ") + kind);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, header);
    EXPECT_EQ(r.err, "");
    // What it prints is a CSV build accepts: a catalog without models.
    spit(dir_ / "t.csv", r.out);
    // Needs no --allow-empty, as the folder holds no catalog of that kind yet whose models could
    // be lost.
    EXPECT_EQ(kxcat(std::string("build ") + kind + " " + (dir_ / "t.csv").string() + " " + dir_.string()).status, 0);
  }
}

// check on a catalog whose key file is missing says what the data file holds, and the key.
TEST_F(KxcatTest, CheckWithoutTheKeyFileCountsTheRecords) {
  spit(dir_ / "in.csv", kAcSample);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
  fs::remove(dir_ / "AC.K01");
  Result r = kxcat("check " + (dir_ / "AC.DAT").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, (dir_ / "AC.DAT").string() + ": 4 records, 1 problem\n");
  EXPECT_NE(r.err.find("AC.K01: is missing (KEY FILE MUST BE REBUILT): OPEN reports error 46; run: kxcat reindex " +
                       (dir_ / "AC.DAT").string() + "\n"),
            std::string::npos)
      << r.err;
}

// reindex writes the key file build would write, from the records of the data file, and
// touches nothing else.
TEST_F(KxcatTest, ReindexRebuildsTheKeyFileBuildWrites) {
  spit(dir_ / "in.csv", kAcSample);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
  const std::string dat = slurp(dir_ / "AC.DAT"), mem = slurp(dir_ / "AC.MEM"), key = slurp(dir_ / "AC.K01");
  const std::string dat_path = (dir_ / "AC.DAT").string();
  struct Case {
    std::string name;
    std::function<void()> damage;  // done to the key file
  };
  // The cases run in order and each leaves the key rebuilt, so the last one starts from a sound
  // file and shows that reindex may be run when nothing is wrong. The third keeps the 512 bytes of
  // the header, which still promise four entries, over a node of zeros.
  const std::vector<Case> cases = {
      {"missing", [&] { fs::remove(dir_ / "AC.K01"); }},
      {"not a key file", [&] { spit(dir_ / "AC.K01", "garbage"); }},
      {"a tree that lost a record", [&] { spit(dir_ / "AC.K01", key.substr(0, 512) + std::string(512, '\0')); }},
      {"sound already", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    Result r = kxcat("reindex " + dat_path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (dir_ / "AC.K01").string() + ": rebuilt from the 4 live records of " + dat_path + "\n");
    // The rebuilt key must equal the one build wrote byte for byte, so rebuilding from the records
    // cannot be told from building from the CSV.
    EXPECT_EQ(slurp(dir_ / "AC.K01"), key);
    EXPECT_EQ(slurp(dir_ / "AC.DAT"), dat);
    EXPECT_EQ(slurp(dir_ / "AC.MEM"), mem);
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"AC.DAT", "AC.K01", "AC.MEM", "in.csv"}));
    EXPECT_EQ(kxcat("check " + dat_path).status, 0);
  }

  // A deleted record is not in the key: the key holds records 1, 3 and 4.
  std::string with_deleted = dat;
  const uint32_t offset = load_u32(reinterpret_cast<const uint8_t*>(dat.data()) + 21);
  // This is the status byte of record 2, one record of 87 bytes after the start. The header is
  // left alone, so check has to report the deleted count as wrong while it finds no fault with the
  // key.
  with_deleted[offset + 87] = 0x10;
  spit(dir_ / "AC.DAT", with_deleted);
  Result r = kxcat("reindex " + dat_path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("rebuilt from the 3 live records"), std::string::npos) << r.out;
  const Result check = kxcat("check " + dat_path);
  EXPECT_NE(check.err.find("AC.DAT: header says deleted count 0, it is 1"), std::string::npos) << check.err;
  EXPECT_EQ(check.err.find("AC.K01"), std::string::npos) << "the key is not what is wrong: " << check.err;
  spit(dir_ / "AC.DAT", dat);
}

// A data file that cannot be read is refused with the reason, and the key file stays.
TEST_F(KxcatTest, ReindexRefusesADataFileItCannotRead) {
  spit(dir_ / "in.csv", kAcSample);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
  const std::string dat = slurp(dir_ / "AC.DAT"), key = slurp(dir_ / "AC.K01");
  const std::string dat_path = (dir_ / "AC.DAT").string();
  struct Case {
    std::string name, data, message;
  };
  std::string long_count = dat;
  long_count[5] = 9;  // 9 records, the file holds 4
  std::string key_length = dat;
  key_length[85 + load_u16(reinterpret_cast<const uint8_t*>(dat.data()) + 13) * kFieldDescriptorSize + 18] = 14;  // the data file's descriptor of key 1: key length 14
  // What check finds wrong with where the records lie: keys built from such "records"
  // would be made of header bytes or miss records.
  const size_t descriptor = 85 + load_u16(reinterpret_cast<const uint8_t*>(dat.data()) + 13) * kFieldDescriptorSize;
  auto with_offset = [&](uint32_t offset) {
    std::string d = dat;
    put32(d, 21, offset);
    return d;
  };
  std::string two_components = dat;
  two_components[descriptor] = 2;
  const uint32_t size = static_cast<uint32_t>(dat.size());
  const std::vector<Case> cases = {
      {"missing", "", "AC.DAT: cannot be opened (FILE NOT FOUND)"},
      {"not a data file", "XXXX" + dat.substr(4), "AC.DAT: signature 0x5858, not 0x3346: not a data file"},
      {"record length", dat.substr(0, 19) + "\x52" + dat.substr(20), "AC.DAT: record length 82 in the header"},
      {"records cut short", long_count, "AC.DAT: header says 9 records, the file holds 4"},
      {"key descriptor", key_length, "key length 14 in the data file's descriptor of key 1"},
      {"data offset 0", with_offset(0), "AC.DAT: data offset 0 lies outside the file"},
      {"data offset past the file", with_offset(size + 1),
       "AC.DAT: data offset " + std::to_string(size + 1) + " lies outside the file"},
      {"data offset among the descriptors", with_offset(100),
       "AC.DAT: the descriptor of key 1 claims 1 components, whose descriptors run past the data offset 100"},
      {"more records than the header says", dat + dat.substr(dat.size() - 87),
       "AC.DAT: the file holds 5 records, the header says 4"},
      {"a partial record", dat + "xyz", "AC.DAT: ends in a partial record"},
      {"key descriptor of 2 components", two_components, "AC.DAT: the descriptor of key 1 claims 2 components, 1 declared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.data.empty()) fs::remove(dir_ / "AC.DAT");
    else spit(dir_ / "AC.DAT", c.data);
    Result r = kxcat("reindex " + dat_path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; the key file is not rebuilt\n"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir_ / "AC.K01"), key);
    EXPECT_EQ(r.out, "");
    // What reindex refuses, check refuses too.
    EXPECT_EQ(kxcat("check " + dat_path).status, 1);
  }
}

// A catalog build refuses, written by the writers themselves: one record per model given.
void write_ac_catalog(const fs::path& dir, const std::vector<std::string>& models) {
  CatalogOutput out(ac_catalog(), dir.string());
  std::string error;
  ASSERT_TRUE(out.open(error)) << error;
  for (const std::string& m : models) {
    app::AcRecord r;
    r.set_model(m);
    r.set_outs(1);
    r.set_output(1, app::Output{'+', 5, 100});
    r.set_tech('S');
    ASSERT_TRUE(out.add(r.bytes(), "", error)) << error;
  }
  ASSERT_TRUE(out.commit(error)) << error;
}

// A model number that more than one record holds (in any letter case: the key's values
// are upper case) is told once, with how many hold it, as a warning: the selector lists
// them all, and the catalog is sound.
TEST_F(KxcatTest, CheckWarnsOnceOfEachRepeatedModelNumber) {
  struct Case {
    std::string name;
    std::vector<std::string> models;
    std::vector<std::string> warnings;  // in order
    std::string summary;
  };
  const std::vector<Case> cases = {
      {"two repeated numbers",
       {"DUP-0", "A", "DUP-0", "dup-0", "B", "B"},
       {"model number \"B\" is held by 2 records (5, 6)", "model number \"DUP-0\" is held by 3 records (1, 3, 4)"},
       "6 records, 0 problems (2 warnings)\n"},
      {"one number in every record",
       std::vector<std::string>(40, "X-1"),
       {"model number \"X-1\" is held by 40 records (1, 2, 3, ...)"},
       "40 records, 0 problems (1 warning)\n"},
      {"no repeat", {"A", "B", "C"}, {}, "3 records, 0 problems\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_ac_catalog(dir_, c.models);
    const std::string dat = (dir_ / "AC.DAT").string();
    Result r = kxcat("check " + dat);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dat + ": " + c.summary);
    std::string expected;
    for (const std::string& w : c.warnings)
      expected += "kxcat: warning: " + dat + ": " + w + ": the selector lists each of them; build refuses a repeat\n";
    EXPECT_EQ(r.err, expected);
  }
}

// A build that puts a new catalog in place while check reads: the files check opens again
// by name for its deeper reads are then another edition's, and checking them against the
// open one's header would report a mix as damage (or pass it). Each is refused instead.
TEST_F(KxcatTest, CheckRefusesAFileReplacedWhileItChecks) {
  const fs::path next = dir_ / "next";
  fs::create_directories(next);
  write_ac_catalog(dir_, {"A-1", "A-2", "A-3"});
  write_ac_catalog(next, {"B-1", "B-2"});
  for (const char* ext : {"DAT", "MEM", "K01"}) {
    SCOPED_TRACE(ext);
    const fs::path replaced = dir_ / (std::string("AC.") + ext);
    storage::CatalogAccess catalog(*ac_catalog().decl, dir_.string());
    catalog.open_for_reading_only();
    const storage::CatalogError opened = catalog.open();
    ASSERT_TRUE(opened.ok() || opened.code == runtime::err::kFileOpenedReadOnly) << opened.message();
    // The new edition's file under the name, the old one still open.
    const std::string saved = slurp(replaced);
    fs::remove(replaced);
    fs::copy_file(next / (std::string("AC.") + ext), replaced);
    CatalogCheck check(ac_catalog(), catalog.file());
    const storage::CatalogError e = catalog.guarded("reading", [&] { return check.run(); });
    EXPECT_TRUE(e.failed());
    EXPECT_NE(e.message().find("was replaced by a build while it was being checked"), std::string::npos)
        << e.message();
    static_cast<void>(catalog.close());
    fs::remove(replaced);
    spit(replaced, saved);
  }
}

// Repeated numbers in a key that has lost one of their records: the key check still finds
// what is missing.
TEST_F(KxcatTest, CheckFindsARepeatedNumbersRecordMissingFromTheKey) {
  write_ac_catalog(dir_, std::vector<std::string>(5, "DUP-0"));
  KeyDeclaration k;
  k.length = 15;
  k.components.push_back({FieldType::kString, 0, 15});
  KeyFileBuilder b(k);
  app::AcRecord rec;
  rec.set_model("DUP-0");
  for (uint32_t r : {1u, 2u, 4u, 5u}) b.add_record(rec.bytes(), r);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(b.build(bytes).ok());
  spit(dir_ / "AC.K01", std::string(bytes.begin(), bytes.end()));
  Result r = kxcat("check " + (dir_ / "AC.DAT").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("AC.K01: record 3 (\"DUP-0\") is missing from the key"), std::string::npos) << r.err;
}

// A catalog the selector can open for reading only is checked all the same: a note says
// what the selector makes of it, and the exit status is 0 when nothing else is wrong. The
// read-write open is refused here by the file layer's test seam, which holds for root too.
TEST_F(KxcatTest, CheckReadsACatalogThatOpensForReadingOnly) {
  spit(dir_ / "in.csv", kAcSample);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "in.csv").string() + " " + dir_.string()).status, 0);
  const std::string dat = (dir_ / "AC.DAT").string();
  const std::string before = slurp(dir_ / "AC.DAT") + slurp(dir_ / "AC.MEM") + slurp(dir_ / "AC.K01");
  for (const bool key_missing : {false, true}) {
    SCOPED_TRACE(key_missing ? "and its key file missing" : "sound");
    const std::string key = slurp(dir_ / "AC.K01");
    if (key_missing) fs::remove(dir_ / "AC.K01");
    platform::FileContext context;
    platform::FileContextScope scope(context);
    context.inject_failure(platform::FileOp::kOpen, 1, EACCES);  // the data file, for update
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = check_command(dat);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string note = "kxcat: note: " + dat + ": can be opened for reading only; kx started on this folder itself (-C " +
                             dir_.string() + ", KX_CATALOG or from inside it) stops with FILE OPENED READ-ONLY\n";
    if (!key_missing) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(out, dat + ": 4 records, 0 problems (1 note)\n");
      EXPECT_EQ(err, note);
    } else {
      // The key file missing is what is wrong, not the read-only open.
      EXPECT_EQ(status, 1);
      EXPECT_EQ(out, dat + ": 4 records, 1 problem\n");
      EXPECT_NE(err.find("AC.K01: is missing (KEY FILE MUST BE REBUILT)"), std::string::npos) << err;
      spit(dir_ / "AC.K01", key);
    }
  }
  EXPECT_EQ(slurp(dir_ / "AC.DAT") + slurp(dir_ / "AC.MEM") + slurp(dir_ / "AC.K01"), before);
}

// A help file of the topics named, each a one-cell window.
std::string help_file_of(const std::vector<std::string>& names) {
  std::vector<help::TopicSource> topics;
  for (const std::string& n : names) {
    help::TopicSource t;
    t.name = n + std::string(8 - n.size(), ' ');
    t.cells = {platform::Cell{'x', 0x07}};
    topics.push_back(t);
  }
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(help::write_help_file(topics, help::Encoding::kPaired, bytes).ok());
  return {bytes.begin(), bytes.end()};
}

// With a help file beside the catalog (or named), every topic a record names must be in it,
// and so must the selector's own pages. A page number and a blank name no topic.
TEST_F(KxcatTest, CheckLooksUpTheTopicsTheRecordsName) {
  // AC: HANDBOOK QSASER, 14 (a page), blank, QLTSER. DC: INFO1/INFO2 QDWSER/WIDEIN and
  // QDDSER/DERATE, and a third model with a blank INFO1 and a lower-case INFO2.
  const std::string dc = kDcSample + "QDX-1,24,,+,5,1.00,,,,,,,1,3,70,Y,A,,widein,5,\n";
  spit(dir_ / "ac.csv", kAcSample);
  spit(dir_ / "dc.csv", dc);
  ASSERT_EQ(kxcat("build ac " + (dir_ / "ac.csv").string() + " " + dir_.string()).status, 0);
  ASSERT_EQ(kxcat("build dc " + (dir_ / "dc.csv").string() + " " + dir_.string()).status, 0);
  const std::string ac_dat = (dir_ / "AC.DAT").string(), dc_dat = (dir_ / "DC.DAT").string();
  const std::vector<std::string> all = {"INIT1", "INIT2", "INIT3", "EXIT", "QSASER", "QLTSER",
                                        "QDWSER", "WIDEIN", "QDDSER", "DERATE"};
  auto without = [&](std::initializer_list<std::string> gone) {
    std::vector<std::string> names;
    for (const std::string& n : all)
      if (std::find(gone.begin(), gone.end(), n) == gone.end()) names.push_back(n);
    return help_file_of(names);
  };
  const std::string hlp = (dir_ / "KX.HLP").string();
  struct Case {
    std::string name;
    std::string help;  // KX.HLP beside the catalog; empty: none
    std::string dat;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"no help file: topics are not looked up", "", ac_dat, {}},
      {"every topic there", without({}), ac_dat, {}},
      {"every topic there (DC)", without({}), dc_dat, {}},
      {"a handbook topic missing", without({"QLTSER"}), ac_dat,
       {ac_dat + ":4: model \"qlt-51212-1\": HANDBOOK names topic \"QLTSER\", which " + hlp + " does not hold"}},
      {"INFO2 missing from two models", without({"WIDEIN"}), dc_dat,
       {dc_dat + ":1: model \"QDW10-24S05\": INFO2 names topic \"WIDEIN\", which " + hlp + " does not hold",
        dc_dat + ":3: model \"QDX-1\": INFO2 names topic \"widein\", which " + hlp + " does not hold"}},
      {"INFO1 missing", without({"QDDSER"}), dc_dat,
       {dc_dat + ":2: model \"QDD05-12D15\": INFO1 names topic \"QDDSER\", which " + hlp + " does not hold"}},
      {"the selector's own pages missing", without({"INIT2", "EXIT"}), ac_dat,
       {hlp + ": topic \"INIT2\", which the selector shows, is not there",
        hlp + ": topic \"EXIT\", which the selector shows, is not there"}},
      {"not a help file", "not a help file at all", ac_dat,
       {hlp + ": not a help file; the topics the records name are not checked"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "KX.HLP");
    if (!c.help.empty()) spit(dir_ / "KX.HLP", c.help);
    Result r = kxcat("check " + c.dat);
    EXPECT_EQ(r.status, c.problems.empty() ? 0 : 1) << r.err;
    std::string expected;
    for (const std::string& p : c.problems) expected += "kxcat: " + p + "\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_NE(r.out.find(std::to_string(c.problems.size()) + (c.problems.size() == 1 ? " problem\n" : " problems\n")),
              std::string::npos)
        << r.out;
  }

  // A help file found in another letter case, and one named with --help-file in place of
  // the one beside the catalog.
  fs::remove(dir_ / "KX.HLP");
  spit(dir_ / "kx.hlp", without({"QSASER"}));
  Result lower = kxcat("check " + ac_dat);
  EXPECT_EQ(lower.status, 1);
  EXPECT_NE(lower.err.find("HANDBOOK names topic \"QSASER\", which " + (dir_ / "kx.hlp").string()), std::string::npos)
      << lower.err;
  fs::create_directories(dir_ / "elsewhere");
  spit(dir_ / "elsewhere" / "TOPICS.HLP", without({}));
  Result named = kxcat("check " + ac_dat + " --help-file " + (dir_ / "elsewhere" / "TOPICS.HLP").string());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  Result missing = kxcat("check " + ac_dat + " --help-file " + (dir_ / "NONE.HLP").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find((dir_ / "NONE.HLP").string() + ": "), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("; the topics the records name are not checked"), std::string::npos) << missing.err;
}

// A topic the index names whose record cannot be read is missing, as the pop-up takes it;
// and a topic many records name is told for the first eight, the rest counted.
TEST_F(KxcatTest, CheckCountsATopicAsTheSelectorFindsIt) {
  // The generated models name the eight topics below (a few dozen each), a page, or nothing.
  ASSERT_EQ(kxcat("gen ac 400 " + dir_.string()).status, 0);
  const std::string dat = (dir_ / "AC.DAT").string(), hlp = (dir_ / "KX.HLP").string();
  const std::vector<std::string> series = {"QSASER", "QSDSER", "QSTSER", "QSMSER",
                                           "QSHSER", "QSPSER", "QLTSER", "QLMSER"};
  std::vector<std::string> names = {"INIT1", "INIT2", "INIT3", "EXIT"};
  names.insert(names.end(), series.begin(), series.end());
  std::string help = help_file_of(names);
  // The index lies at the end, 12 bytes an entry in name order: QSASER's topic record is
  // made to lie past the end of the file.
  std::sort(names.begin(), names.end());
  const size_t entry =
      help.size() - 12 * (names.size() - (std::find(names.begin(), names.end(), "QSASER") - names.begin()));
  ASSERT_EQ(help.substr(entry, 8), "QSASER  ");
  put32(help, entry + 8, 0x7FFFFFF0);
  spit(dir_ / "KX.HLP", help);
  Result r = kxcat("check " + dat);
  EXPECT_EQ(r.status, 1);
  const std::string text = ": HANDBOOK names topic \"QSASER\", which " + hlp + " does not hold\n";
  size_t told = 0;
  for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++told;
  EXPECT_EQ(told, 8u) << r.err;
  const size_t more = r.err.find("kxcat: " + dat + ": and ");
  ASSERT_NE(more, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find(" more records", more)),
            " more records name topic \"QSASER\", which " + hlp + " does not hold\n");
  EXPECT_NE(r.out.find(": 400 records, 9 problems\n"), std::string::npos) << r.out;
  for (const std::string& other : series) {
    if (other != "QSASER") {
      EXPECT_EQ(r.err.find("\"" + other + "\""), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace kx::kxcat
