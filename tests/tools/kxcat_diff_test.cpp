// kxcat diff as a user runs it: the program built beside the tests, on small catalogs
// built with kxcat build (and, for a model number held twice, which build refuses, written
// with the catalog output that build uses).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/kxcat_fixture.h"
#include "tools/kxcat/catalog_output.h"
#include "search/csv.h"

namespace kx::kxcat {
namespace {

namespace fs = std::filesystem;
using fixture::Result;
using fixture::run_kxcat;
using fixture::slurp;
using fixture::spit;

// Turns CSV rows into small catalogs on disk, runs kxcat diff on two of them and checks exit
// status, stdout and stderr. The row constants are whole CSV lines, and each edited one differs
// from its original in just the fields a test expects to see reported. Rows reach a catalog
// through build(), which runs the program, or through write(), which goes to CatalogOutput
// directly. The expected status is 0 for no difference, 1 for differences, 2 for a usage error and
// 3 for a file that cannot be read.
const char kAcHeader[] =
    "MODEL,POLARITY1,VOLTS1,RATING1,POLARITY2,VOLTS2,RATING2,POLARITY3,VOLTS3,RATING3,POLARITY4,VOLTS4,RATING4,"
    "POLARITY5,VOLTS5,RATING5,OUTS,MARK_U,MARK_C,MARK_V,MARK_T,PAGE,RATING_UNIT,TECH,LENGTH,WIDTH,HEIGHT,HANDBOOK,"
    "WATTS,COMMENTS\n";
// Three outputs here against five in the AC header, so a row of one kind does not fit the other.
const char kDcHeader[] =
    "MODEL,INPUT,INPUT_RANGE,POLARITY1,VOLTS1,RATING1,POLARITY2,VOLTS2,RATING2,POLARITY3,VOLTS3,RATING3,OUTS,PAGE,"
    "EFFICIENCY,REGULATED,RATING_UNIT,INFO1,INFO2,WATTS,COMMENTS\n";

// The rows of the old edition; in byte order of their numbers L < A < D < M.
const std::string kA = "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
// One record over three text lines, since the quoted memo holds two line breaks. The literal is
// split after \xB1 because a hex escape takes in all hex digits that follow, and the 15 would
// become part of it.
const std::string kD =
    "QSD-60-D15,+,15,2.00,-,15,2.00,,,,,,,,,,2,Y,N,Y,,0,A,S,5.00,2.60,1.55,14,60,"
    "\"Dual \xC2\xB1" "15 V, \"\"tracking\"\" outputs.\n\nSecond paragraph.\"\n";
// Uses all five outputs, and leaves HANDBOOK and COMMENTS empty.
const std::string kM =
    "QSM-400-D,+,5,32.00,+,12,5.00,-,12,5.00,+,24,2.50,-,5,1.00,5,Y,Y,Y,Y,30,A,S,16.00,5.00,1.90,,400,\n";
const std::string kL = "QLT-5-1,+,5,1.00,,,,,,,,,,,,,1,Y,Y,N,N,62,A,L,6.25,4.75,2.68,QLTSER,5,Linear\n";
// Edited rows.
const std::string kN = "QSB-1,+,24,1.00,,,,,,,,,,,,,1,N,N,N,N,11,A,S,3.00,2.00,1.00,,24,New model\n";
// kD with another memo only: the words with quotes and a comma are gone, and one line break is
// left of the two.
const std::string kDMemo =
    "QSD-60-D15,+,15,2.00,-,15,2.00,,,,,,,,,,2,Y,N,Y,,0,A,S,5.00,2.60,1.55,14,60,"
    "\"Dual \xC2\xB1" "15 V.\nSecond paragraph.\"\n";
// kM with RATING2 raised from 5.00 to 5.50.
const std::string kMRating =
    "QSM-400-D,+,5,32.00,+,12,5.50,-,12,5.00,+,24,2.50,-,5,1.00,5,Y,Y,Y,Y,30,A,S,16.00,5.00,1.90,,400,\n";
// kD with its second output blank and OUTS 1 instead of 2, which makes four changed fields.
const std::string kDOneOutput =
    "QSD-60-D15,+,15,2.00,,,,,,,,,,,,,1,Y,N,Y,,0,A,S,5.00,2.60,1.55,14,60,"
    "\"Dual \xC2\xB1" "15 V, \"\"tracking\"\" outputs.\n\nSecond paragraph.\"\n";
// kL with PAGE 63 instead of 62.
const std::string kLPage = "QLT-5-1,+,5,1.00,,,,,,,,,,,,,1,Y,Y,N,N,63,A,L,6.25,4.75,2.68,QLTSER,5,Linear\n";
// kA with MARK_V set to Y.
const std::string kAMarkV = "QSA-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,Y,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
// kA with only the letter case of its number changed.
const std::string kALower = "qsa-50-12,+,12,4.17,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
// This row and the next are kA with another RATING1, so that records sharing one number can be
// told apart in a report.
const std::string kA5 = "QSA-50-12,+,12,5.00,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
const std::string kA6 = "QSA-50-12,+,12,6.00,,,,,,,,,,,,,1,Y,Y,N,N,10,A,S,4.67,2.50,1.10,QSASER,50,\n";
const std::string kDc1 = "QDW10-24S05,24,18-36,+,5,2.00,,,,,,,1,81,78,Y,A,QDWSER,WIDEIN,10,\n";
const std::string kDc2 = "QDD05-12D15,12,,+,15,0.17,-,15,0.17,,,,2,0,72,N,A,QDDSER,DERATE,5,\"Comma, and text\"\n";
// kDc2 with EFFICIENCY 75 instead of 72.
const std::string kDc2Efficiency =
    "QDD05-12D15,12,,+,15,0.17,-,15,0.17,,,,2,0,75,N,A,QDDSER,DERATE,5,\"Comma, and text\"\n";

// kL comes last although its number sorts first, so a report in record order would not pass for
// one in number order.
const std::vector<std::string> kOld = {kA, kD, kM, kL};

class KxcatDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kx_diff_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Result kxcat(const std::string& args) { return run_kxcat(dir_, args); }

  // The catalog of these rows built by kxcat build into dir_/name; its data file's path.
  std::string build(const std::string& name, const std::string& kind, const std::vector<std::string>& rows) {
    const fs::path d = dir_ / name;
    fs::create_directories(d);
    // Any kind other than "ac" is taken as DC, here and in the returned path. With no rows the CSV
    // is the header alone, which builds an empty catalog.
    std::string csv = kind == "ac" ? kAcHeader : kDcHeader;
    for (const std::string& r : rows) csv += r;
    spit(d / "in.csv", csv);
    const Result r = kxcat("build " + kind + " " + (d / "in.csv").string() + " " + d.string());
    // EXPECT and not ASSERT, as a fatal assertion can only be used in a function returning void.
    EXPECT_EQ(r.status, 0) << r.err;
    return (d / (kind == "ac" ? "AC.DAT" : "DC.DAT")).string();
  }

  // The same, written with the catalog output itself: rows may repeat a model number.
  std::string write(const std::string& name, const std::vector<std::string>& rows) {
    const fs::path d = dir_ / name;
    fs::create_directories(d);
    CatalogOutput out(ac_catalog(), d.string());
    std::string error;
    EXPECT_TRUE(out.open(error)) << error;
    for (const std::string& row : rows) {
      size_t line = 0;
      const runtime::Status read = search::read_csv(
          row,
          [&](const search::CsvRecord& rec) {
            std::vector<uint8_t> image;
            std::string memo;
            RowNotes notes;
            EXPECT_TRUE(parse_row(ac_catalog(), rec.fields, image, memo, notes)) << notes.problems.at(0);
            EXPECT_TRUE(out.add(image, memo, error)) << error;
            return true;
          },
          line);
      EXPECT_TRUE(read.ok()) << read.reason;
    }
    EXPECT_TRUE(out.commit(error)) << error;
    return (d / "AC.DAT").string();
  }

  fs::path dir_;
};

// The text report on catalogs built from the rows: each field as FIELD: OLD → NEW in column
// order, the models in the order of their numbers, the summary last.
TEST_F(KxcatDiffTest, TextReportOfEachKindOfChange) {
  struct Case {
    std::string name;
    std::string kind;
    std::vector<std::string> old_rows, new_rows;
    int status;
    std::string out;
  };
  // In the mixed case kL and kA are edited, kN is new, kD is missing and kM is the same: 1
  // removed, 1 added, 2 changed, 1 unchanged. The lines follow the numbers QLT, QSA, QSB, QSD,
  // with the kinds of change interleaved. A memo is shown in quotes with its line breaks and
  // quotes escaped, other values bare, and an empty value as "".
  const std::vector<Case> cases = {
      {"identical", "ac", kOld, kOld, 0, "0 removed, 0 added, 0 changed, 4 unchanged\n"},
      {"reordered", "ac", kOld, {kL, kM, kD, kA}, 0, "0 removed, 0 added, 0 changed, 4 unchanged\n"},
      {"added", "ac", kOld, {kA, kD, kM, kL, kN}, 1, "added QSB-1\n0 removed, 1 added, 0 changed, 4 unchanged\n"},
      {"removed", "ac", kOld, {kA, kM, kL}, 1, "removed QSD-60-D15\n1 removed, 0 added, 0 changed, 3 unchanged\n"},
      {"a changed memo", "ac", kOld, {kA, kDMemo, kM, kL}, 1,
       "changed QSD-60-D15\n"
       "  COMMENTS: \"Dual \xC2\xB1" "15 V, \\\"tracking\\\" outputs.\\n\\nSecond paragraph.\" \u2192 \"Dual \xC2\xB1"
       "15 V.\\nSecond paragraph.\"\n"
       "0 removed, 0 added, 1 changed, 3 unchanged\n"},
      {"a changed rating", "ac", kOld, {kA, kD, kMRating, kL}, 1,
       "changed QSM-400-D\n  RATING2: 5.00 \u2192 5.50\n0 removed, 0 added, 1 changed, 3 unchanged\n"},
      // An output beyond OUTS shows nothing: its fields become empty.
      {"one output fewer", "ac", kOld, {kA, kDOneOutput, kM, kL}, 1,
       "changed QSD-60-D15\n  POLARITY2: - \u2192 \"\"\n  VOLTS2: 15 \u2192 \"\"\n  RATING2: 2.00 \u2192 \"\"\n"
       "  OUTS: 2 \u2192 1\n0 removed, 0 added, 1 changed, 3 unchanged\n"},
      {"mixed, in the order of the numbers", "ac", kOld, {kN, kLPage, kM, kAMarkV}, 1,
       "changed QLT-5-1\n  PAGE: 62 \u2192 63\nchanged QSA-50-12\n  MARK_V: N \u2192 Y\nadded QSB-1\n"
       "removed QSD-60-D15\n1 removed, 1 added, 2 changed, 1 unchanged\n"},
      // Numbers are matched as they are written: another letter case is another model.
      {"a number in lower case", "ac", kOld, {kALower, kD, kM, kL}, 1,
       "removed QSA-50-12\nadded qsa-50-12\n1 removed, 1 added, 0 changed, 3 unchanged\n"},
      {"from an empty catalog", "ac", {}, {kA}, 1, "added QSA-50-12\n0 removed, 1 added, 0 changed, 0 unchanged\n"},
      {"dc", "dc", {kDc1, kDc2}, {kDc2Efficiency, kDc1}, 1,
       "changed QDD05-12D15\n  EFFICIENCY: 72 \u2192 75\n0 removed, 0 added, 1 changed, 1 unchanged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_dat = build("old", c.kind, c.old_rows), new_dat = build("new", c.kind, c.new_rows);
    const Result r = kxcat("diff " + old_dat + " " + new_dat);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    // In text form the summary belongs to stdout, so stderr has to stay empty even when there are
    // differences.
    EXPECT_EQ(r.err, "");
    // Both folders are reused by the next case, which may be of the other kind; removing them
    // keeps its catalogs apart from these.
    fs::remove_all(dir_ / "old");
    fs::remove_all(dir_ / "new");
  }
}

// A number held by several records: the k-th in OLD is matched with the k-th in NEW, in
// record order; the rest are removed or added, each named by its occurrence.
TEST_F(KxcatDiffTest, ARepeatedNumberIsMatchedInRecordOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> old_rows, new_rows;
    std::string out;
  };
  // Matching goes by position among equal numbers, not by content. With ratings 4.17, 5.00 against
  // 4.17, 6.00, 4.17 the first pair is equal, the second changed, and the third record has no
  // partner, so it is added. Swapping two records therefore gives two changes. Other models in
  // between do not count: in the second case kA is the first of its number on both sides.
  const std::vector<Case> cases = {
      {"one more in new", {kA, kA5}, {kA, kA6, kA},
       "changed QSA-50-12 (occurrence 2)\n  RATING1: 5.00 \u2192 6.00\nadded QSA-50-12 (occurrence 3)\n"
       "0 removed, 1 added, 1 changed, 1 unchanged\n"},
      {"one fewer in new", {kA, kD, kA5}, {kD, kA},
       "removed QSA-50-12 (occurrence 2)\n1 removed, 0 added, 0 changed, 2 unchanged\n"},
      {"the two swapped", {kA, kA5}, {kA5, kA},
       "changed QSA-50-12 (occurrence 1)\n  RATING1: 4.17 \u2192 5.00\nchanged QSA-50-12 (occurrence 2)\n"
       "  RATING1: 5.00 \u2192 4.17\n0 removed, 0 added, 2 changed, 0 unchanged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_dat = write("old", c.old_rows), new_dat = write("new", c.new_rows);
    const Result r = kxcat("diff " + old_dat + " " + new_dat);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, c.out);
    fs::remove_all(dir_ / "old");
    fs::remove_all(dir_ / "new");
  }
}

// CSV: read back, each field whole (a memo with line breaks, quotes and commas); the
// summary on stderr, so that stdout is the CSV alone.
TEST_F(KxcatDiffTest, CsvReportReadsBack) {
  const std::string old_dat = build("old", "ac", kOld);
  const std::string new_dat = build("new", "ac", {kN, kLPage, kM, kDMemo});
  for (const char* option : {"--format csv", "--format=csv"}) {
    SCOPED_TRACE(option);
    const Result r = kxcat(std::string("diff ") + option + " " + old_dat + " " + new_dat);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "1 removed, 1 added, 2 changed, 1 unchanged\n");
    std::vector<std::vector<std::string>> rows;
    size_t line = 0;
    const runtime::Status read =
        search::read_csv(r.out, [&](const search::CsvRecord& rec) { return rows.push_back(rec.fields), true; }, line);
    ASSERT_TRUE(read.ok()) << read.reason;
    const std::vector<std::vector<std::string>> expected = {
        {"CHANGE", "MODEL", "FIELD", "OLD", "NEW"},
        {"changed", "QLT-5-1", "PAGE", "62", "63"},
        {"removed", "QSA-50-12", "", "", ""},
        {"added", "QSB-1", "", "", ""},
        {"changed", "QSD-60-D15", "COMMENTS", "Dual \xC2\xB1" "15 V, \"tracking\" outputs.\n\nSecond paragraph.",
         "Dual \xC2\xB1" "15 V.\nSecond paragraph."},
    };
    EXPECT_EQ(rows, expected);
  }
  // No difference: the header row alone.
  const Result same = kxcat("diff --format csv " + old_dat + " " + old_dat);
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "CHANGE,MODEL,FIELD,OLD,NEW\n");
  EXPECT_EQ(kxcat("diff --format text " + old_dat + " " + old_dat).out, "0 removed, 0 added, 0 changed, 4 unchanged\n");
}

// Usage errors exit 2 with the usage; a file that cannot be read exits 3, named with the
// reason, and nothing on stdout.
TEST_F(KxcatDiffTest, UsageAndUnreadableFiles) {
  const std::string ac = build("ac", "ac", kOld), dc = build("dc", "dc", {kDc1});
  fs::create_directories(dir_ / "bad");
  fs::copy(dir_ / "ac", dir_ / "bad", fs::copy_options::recursive);
  std::string mem = slurp(dir_ / "bad" / "AC.MEM");
  mem[1] = 0;
  spit(dir_ / "bad" / "AC.MEM", mem);
  const std::string bad = (dir_ / "bad" / "AC.DAT").string(), missing = (dir_ / "dc" / "AC.DAT").string();
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"diff " + ac + " " + dc, 2,
       "kxcat: diff compares two catalogs of one kind: \"" + ac + "\" is AC, \"" + dc + "\" is DC; see kxcat --help\n"},
      {"diff " + dc + " " + ac, 2, "\"" + dc + "\" is DC, \"" + ac + "\" is AC; see kxcat --help\n"},
      {"diff " + ac, 2, "kxcat: diff takes 2 arguments; see kxcat --help\n"},
      {"diff " + ac + " " + ac + " " + ac, 2, "kxcat: diff takes 2 arguments; see kxcat --help\n"},
      {"diff " + ac + " " + (dir_ / "ac" / "in.csv").string(), 2,
       "in.csv\" is not a catalog file name (AC.DAT or DC.DAT)"},
      {"diff --format xml " + ac + " " + ac, 2, "kxcat: --format \"xml\" is neither text nor csv; see kxcat --help\n"},
      {"diff --format csv --format text " + ac + " " + ac, 2, "kxcat: --format is given twice; see kxcat --help\n"},
      {"diff " + ac + " " + ac + " --format", 2, "kxcat: --format needs a value: text or csv; see kxcat --help\n"},
      {"dump " + ac + " --format csv", 2, "kxcat: --format is an option of diff only; see kxcat --help\n"},
      {"diff " + missing + " " + ac, 3,
       "kxcat: " + missing + ": cannot be opened (FILE NOT FOUND): OPEN reports error 2\n"},
      {"diff " + ac + " " + missing, 3, missing + ": cannot be opened (FILE NOT FOUND)"},
      {"diff " + ac + " " + bad, 3, "AC.MEM: signature 0x004D, not 0x334D: not a memo file (INVALID MEMO FILE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = kxcat(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 400);
    // A usage error says where the usage is; it is not printed.
    EXPECT_EQ(r.err.ends_with("; see kxcat --help\n"), c.status == 2) << r.err.substr(0, 400);
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err.substr(0, 400);
    EXPECT_EQ(r.out, "");
  }
}

// diff reads as dump does: a stale lock is a note, and the file is left as it is.
TEST_F(KxcatDiffTest, ACatalogIsReadNotRepaired) {
  const std::string dat = build("old", "ac", kOld);
  std::string bytes = slurp(dat);
  // Sets the lowest bit of the third byte, which kxcat reports as a lock, and keeps every other
  // bit.
  bytes[2] = static_cast<char>(bytes[2] | 0x01);
  spit(dat, bytes);
  const Result r = kxcat("diff " + dat + " " + build("new", "ac", kOld));
  // The note does not count as a difference or a failure, so the status stays 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kxcat: note: " + dat + ": is marked locked"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "0 removed, 0 added, 0 changed, 4 unchanged\n");
  // Compared with the edited bytes, so a diff that cleared the lock bit would fail here.
  EXPECT_EQ(slurp(dat), bytes);
}

}  // namespace
}  // namespace kx::kxcat
