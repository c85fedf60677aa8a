#include "app/result_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/list_fixture.h"

namespace kx::app {
namespace {

using namespace testing;

const WantOutput p5{'+', 5}, p12{'+', 12}, m12{'-', 12};

constexpr const char* kPlain = "Enter for more detail, Esc for previous screen";
constexpr const char* kToAlt = "Enter for more detail, Esc for previous screen, F2 for alternate list";
constexpr const char* kToExact = "Enter for more detail, Esc for previous screen, F2 for exact match list";

std::string centred(std::string_view text) {
  std::string s(80, ' ');
  const size_t lead = (80 - text.size() + 1) / 2;
  s.replace(lead, text.size(), text);
  return s;
}

// n models "M01".."Mnn", one +5 output rated n/10 A, watts 10 × n: the list order is the
// model order.
std::vector<AcModel> numbered(int n, int outputs = 1) {
  std::vector<AcModel> out;
  for (int i = 1; i <= n; ++i) {
    AcModel m;
    m.model = (i < 10 ? "M0" : "M") + std::to_string(i);
    m.outs.assign(static_cast<size_t>(outputs), Out{'+', 5, 10 * i});
    m.watts = std::to_string(10 * i);
    m.page = i;
    out.push_back(m);
  }
  return out;
}

std::string model_on(const Shot& s, int r) { return s.at(12 + r, 6, 3); }
// The list row the bar is on (0 when none).
int bar_row(const Shot& s) {
  for (int r = 1; r <= 11; ++r)
    if (s.attrs(12 + r, 5, 72, 0x07)) return r;
  return 0;
}

// The rows 1 to 11 show models first..last (by number), blank after.
void shows_models(const Shot& s, int first, int last) {
  for (int r = 1; r <= 11; ++r) {
    const int n = first + r - 1;
    const std::string expected = n <= last ? (n < 10 ? "M0" : "M") + std::to_string(n) : "   ";
    EXPECT_EQ(model_on(s, r), expected) << "row " << r;
  }
}

class AcListTest : public ListTest {
 protected:
  void SetUp() override { session.want_tech = "Switcher"; }
  void run_ac(const std::function<void(const Shot&)>& first, const std::vector<Step>& steps) {
    run(find_ac, first, steps);
  }
};

// The drawn list: the window's texts, the count, the heading cells, every cell format of a
// row, blank rows below the last model, the status line without F2, the bar on row 1.
TEST_F(AcListTest, DrawsTheExactList) {
  ac_catalog({
      {"SW-150", {{'+', 5, 250}, {'+', 12, 1000}}, "150", 'S', 12, "YNYN", "A"},
      {"SW-20", {{'+', 12, 50}, {'+', 5, 1234}}, "20", 'S', 0, "NYNY", "mA"},
      {"SW-BLANK", {{'+', 5, 0}, {'+', 12, 1}}, "", 'S', 999, "YYYY", "A"},
      {"LIN-1", {{'+', 5, 100}, {'+', 12, 100}}, "5", 'L'},
      {"SW-ONE", {{'+', 5, 100}}, "5", 'S'},
  });
  ask({p5, p12});
  run_ac(
      [](const Shot& s) {
        EXPECT_EQ(s.at(10, 29, 24), "AC/DC Models Found =   3");
        EXPECT_EQ(s.win(11),
                  Line().at(6, "Model Number    Watts").at(30, "  +5").at(37, " +12").at(64, "U C V T  Page").window());
        EXPECT_EQ(s.row(12).substr(3, 74), std::string(74, '\xDC'));
        EXPECT_EQ(s.row(24).substr(3, 74), std::string(74, '\xDF'));
        EXPECT_EQ(s.win(13), ac_row("SW-BLANK", "     ", {"    0A", " 0.01A"}, "YYYY", "999"));
        EXPECT_EQ(s.win(14), ac_row("SW-20", "00020", {"******", " 0.5mA"}, "NYNY", "NEW"));
        EXPECT_EQ(s.win(15), ac_row("SW-150", "00150", {"  2.5A", "   10A"}, "YNYN", " 12"));
        for (int r = 16; r <= 23; ++r) EXPECT_EQ(s.win(r), std::string(76, ' ')) << r;
        EXPECT_EQ(s.row(25), centred(kPlain));
        EXPECT_EQ(s.attr(10, 29), 0x1F);
        EXPECT_EQ(s.attr(11, 30), 0x1F);
        EXPECT_EQ(s.attr(12, 4), 0x17);
        EXPECT_TRUE(s.attrs(16, 4, 74, 0x70));
        EXPECT_EQ(bar_row(s), 1);
      },
      {{key::kEsc}});
  EXPECT_TRUE(windows_closed());
  EXPECT_EQ(screen_row(25), std::string(80, ' '));
  EXPECT_TRUE(session.exact_table.empty());
  EXPECT_TRUE(session.alt_table.empty());
}

// Output cell k shows the model output that the matching gave to requested output k.
TEST_F(AcListTest, EachHeadingShowsItsOwnOutput) {
  ac_catalog({{"A", {{'+', 5, 100}, {'+', 5, 200}, {'+', 5, 300}}}, {"B", {{'+', 12, 700}, {'+', 5, 100}, {'+', 5, 900}}}});
  ask({p5, p5, p5});
  run_ac([](const Shot& s) { EXPECT_EQ(s.win(13), ac_row("A", "00100", {"    1A", "    2A", "    3A"}, "YNYN", "  1")); },
         {{key::kEsc}});
}

TEST_F(AcListTest, EmptyResult) {
  ac_catalog({{"A", {{'+', 12}}}});
  ask({p5});
  run_ac(
      [](const Shot& s) {
        EXPECT_EQ(s.at(10, 29, 24), "AC/DC Models Found =   0");
        EXPECT_EQ(s.row(25), centred("Press any key to continue"));
        EXPECT_EQ(s.win(13), std::string(76, ' '));
      },
      {{'x'}});
  EXPECT_TRUE(windows_closed());
  EXPECT_EQ(screen_row(25), std::string(80, ' '));
  EXPECT_EQ(beeps(), 0u);
}

// Lists of fewer than, exactly and more than 11 rows under the paging and scrolling keys:
// which models the page shows and where the bar is after each key.
struct PagingCase {
  std::string name;
  int models;
  std::vector<int> keys;
  std::vector<std::pair<int, int>> after;  // per key: first model shown, bar row
  size_t beeps = 0;
};

class AcPagingTest : public AcListTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(AcPagingTest, PageAndBar) {
  const PagingCase& c = GetParam();
  ac_catalog(numbered(c.models));
  ask({p5});
  std::vector<Step> steps;
  for (size_t i = 0; i < c.keys.size(); ++i) {
    const auto [first, bar] = c.after.at(i);
    steps.push_back({c.keys[i], [first, bar, n = c.models](const Shot& s) {
                       shows_models(s, first, n);
                       EXPECT_EQ(bar_row(s), bar);
                     }});
  }
  steps.push_back({key::kEsc});
  run_ac([n = c.models](const Shot& s) { shows_models(s, 1, n); }, steps);
  EXPECT_EQ(beeps(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcPagingTest,
    ::testing::Values(
        // Fewer than 11: no key scrolls; PgDn, Ctrl+PgDn and Down on the last row leave ROW on
        // a blank row, so the bar starts on row 1 again; Up on row 1 stays.
        PagingCase{"FewerThanEleven",
                   5,
                   {key::kDown, key::kPgDn, key::kCtrlPgDn, key::kEnd, key::kDown, key::kUp, key::kPgUp, key::kCtrlPgUp},
                   {{1, 2}, {1, 1}, {1, 1}, {1, 5}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
        // Exactly 11: PgDn and Ctrl+PgDn put the bar on row 11; Down there does nothing.
        PagingCase{"ExactlyEleven",
                   11,
                   {key::kPgDn, key::kDown, key::kCtrlPgUp, key::kCtrlPgDn, key::kPgUp, key::kUp},
                   {{1, 11}, {1, 11}, {1, 1}, {1, 11}, {1, 1}, {1, 1}}},
        // Twelve: PgDn shows 2 to 12 (clamped), a second PgDn the bar on row 11; PgUp back to 1.
        PagingCase{"Twelve",
                   12,
                   {key::kPgDn, key::kPgDn, key::kPgUp, key::kPgUp},
                   {{2, 1}, {2, 11}, {1, 11}, {1, 1}}},
        // More: pages of 11, Ctrl+PgDn the last 11, scrolling one line at either end.
        PagingCase{"TwentyFive",
                   25,
                   {key::kPgDn, key::kPgDn, key::kPgDn, key::kCtrlPgUp, key::kCtrlPgDn, key::kDown, key::kCtrlPgUp,
                    key::kEnd, key::kDown, key::kDown, key::kHome, key::kUp, key::kUp, key::kUp},
                   {{12, 1}, {15, 1}, {15, 11}, {1, 1}, {15, 11}, {15, 11}, {1, 1},
                    {1, 11}, {2, 11}, {3, 11}, {3, 1}, {2, 1}, {1, 1}, {1, 1}}},
        // Keys the list does not use beep and change nothing.
        PagingCase{"OtherKeysBeep",
                   3,
                   {'x', key::kDel, key::kIns, key::kBackspace},
                   {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
                   4}),
    [](const auto& info) { return info.param.name; });

// Down on the last row moves the rows with one scroll and draws only the new row: cells
// touched before the key move up with the rest, and only row 11 is drawn afresh.
TEST_F(AcListTest, ScrollingMovesTheRowsAndDrawsOne) {
  ac_catalog(numbered(13));
  ask({p5});
  backend.before_key = [this](int n) {
    if (n != 2) return;  // before the Down (End took the bar to row 11)
    platform::Screen& s = scope.runtime().screen;
    for (int r = 13; r <= 23; ++r) s.put_char(r, 21, '|');  // between the model and the watts
    s.put_char(14, 8, '#');                                 // inside row 2's model cell
  };
  run_ac({}, {{key::kEnd},
              {key::kDown,
               [](const Shot& s) {
                 EXPECT_EQ(s.at(13, 6, 3), "M0#");
                 for (int r = 2; r <= 10; ++r) EXPECT_EQ(model_on(s, r), "M" + std::string(r + 1 < 10 ? "0" : "") + std::to_string(r + 1));
                 for (int r = 13; r <= 22; ++r) EXPECT_EQ(s.at(r, 21, 1), "|") << r;
                 EXPECT_EQ(s.at(23, 21, 1), " ");
                 EXPECT_EQ(s.win(23), ac_row("M12", "00120", {"  1.2A"}, "YNYN", " 12"));
               }},
              {key::kEsc}});
}

// F2 between the lists: counts, the "Outs" heading and cells, the status lines, the page from
// its top; F2 back shows the exact list's own count.
TEST_F(AcListTest, F2SwitchesBetweenTheLists) {
  std::vector<AcModel> models = numbered(3);
  for (int i = 1; i <= 14; ++i)
    models.push_back({"X" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                      {{'+', 12, 100}, {'+', 5, 100 * i}, {'-', 12, 100}}, std::to_string(100 + i)});
  ac_catalog(models);
  ask({p5});
  run_ac(
      [](const Shot& s) {
        EXPECT_EQ(s.at(10, 50, 3), "  3");
        EXPECT_EQ(s.at(11, 37, 4), "    ");
        EXPECT_EQ(s.row(25), centred(kToAlt));
      },
      {{key::kPgDn},
       {key::kF2,
        [](const Shot& s) {
          EXPECT_EQ(s.at(10, 50, 3), " 14");
          EXPECT_EQ(s.at(11, 30, 11), "  +5   Outs");
          EXPECT_EQ(s.win(13), ac_row("X01", "00101", {"    1A", "     3"}, "YNYN", "  1"));
          EXPECT_EQ(s.at(23, 6, 3), "X11");
          EXPECT_EQ(bar_row(s), 1);
          EXPECT_EQ(s.row(25), centred(kToExact));
        }},
       {key::kCtrlPgDn, [](const Shot& s) { EXPECT_EQ(s.at(13, 6, 3), "X04"); }},
       {key::kF2,
        [](const Shot& s) {
          EXPECT_EQ(s.at(10, 50, 3), "  3");
          EXPECT_EQ(s.at(11, 37, 4), "    ");
          shows_models(s, 1, 3);
          EXPECT_EQ(bar_row(s), 1);
          EXPECT_EQ(s.row(25), centred(kToAlt));
        }},
       // The exact list has 3 rows: PgDn leaves ROW on blank row 11 and nothing to page.
       {key::kPgDn, [](const Shot& s) { shows_models(s, 1, 3); }},
       {key::kEsc}});
  EXPECT_EQ(beeps(), 0u);
}

// Only alternates: that list is shown first, headed "Outs", and F2 offers nothing.
TEST_F(AcListTest, OnlyAlternates) {
  ac_catalog({{"A", {{'+', 5, 100}, {'+', 12, 100}}, "10"}, {"B", {{'+', 12, 100}, {'+', 5, 200}, {'+', 5, 300}}, "5"}});
  ask({p5});
  run_ac(
      [](const Shot& s) {
        EXPECT_EQ(s.at(10, 50, 3), "  2");
        EXPECT_EQ(s.at(11, 30, 11), "  +5   Outs");
        EXPECT_EQ(s.win(13), ac_row("B", "00005", {"    2A", "     3"}, "YNYN", "  1"));
        EXPECT_EQ(s.win(14), ac_row("A", "00010", {"    1A", "     2"}, "YNYN", "  1"));
        EXPECT_EQ(s.row(25), centred(kPlain));
      },
      {{key::kDown}, {key::kF2, [](const Shot& s) {
                        EXPECT_EQ(bar_row(s), 1);
                        EXPECT_EQ(s.at(13, 6, 1), "B");
                      }},
       {key::kEsc}});
}

// Five outputs asked: no column is left for "Outs".
TEST_F(AcListTest, FiveOutputsLeaveNoOutsColumn) {
  ac_catalog({{"A", {{'+', 5}, {'+', 5}, {'+', 5}, {'+', 5}, {'+', 5}}}});
  ask({p5, p5, p5, p5, p5});
  run_ac([](const Shot& s) { EXPECT_EQ(s.at(11, 30, 40), "  +5     +5     +5     +5     +5  U C V "); }, {{key::kEsc}});
}

// The looked-up model heads the exact list.
TEST_F(AcListTest, LookedUpModelFirst) {
  ac_catalog({{"BIG", {{'+', 5, 100}}, "900"}, {"SMALL", {{'+', 5, 100}}, "10"}});
  ask({p5});
  session.entered_model = "BIG";
  AcEntry e;
  ASSERT_TRUE(session.ac_table.get_by_key(std::string("BIG            "), e).ok());
  run_ac(
      [](const Shot& s) {
        EXPECT_EQ(s.at(13, 6, 5), "BIG  ");
        EXPECT_EQ(s.at(14, 6, 5), "SMALL");
        EXPECT_EQ(s.at(10, 50, 3), "  2");
      },
      {{key::kEsc}});
}

// F2 is alerted only while the list runs: the keys alerted before are back afterwards.
TEST_F(AcListTest, F2AlertedOnlyInTheList) {
  ac_catalog({{"A", {{'+', 5}}}});
  ask({p5});
  run_ac({}, {{key::kEsc}});
  EXPECT_FALSE(runtime::is_alerted(key::kF2));
  EXPECT_TRUE(runtime::is_alerted(key::kEsc));
}

}  // namespace
}  // namespace kx::app

namespace kx::app {
namespace {

using namespace testing;

// The memo box's rows 12 to 22, columns 26 to 74, as one text per row.
std::vector<std::string> memo_box(const Shot& s) {
  std::vector<std::string> rows;
  for (int r = 12; r <= 22; ++r) rows.push_back(s.at(r, 26, 49));
  return rows;
}
std::vector<std::string> memo_lines(std::string_view memo) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < 11; ++i) {
    std::string line = i * 49 < memo.size() ? std::string(memo.substr(i * 49, 49)) : "";
    line.resize(49, ' ');
    rows.push_back(line);
  }
  return rows;
}
bool row_marked(const Shot& s, int r) { return s.attrs(12 + r, 5, 16, 0x07); }
bool row_plain(const Shot& s, int r) { return s.attrs(12 + r, 5, 16, 0x70); }
bool detail_frame(const Shot& s) {
  if (s.at(10, 23, 55) != std::string(55, '\xDC') || s.at(24, 23, 55) != std::string(55, '\xDF')) return false;
  for (int r = 11; r <= 23; ++r)
    if (s.at(r, 23, 1) != "\xDB" || s.at(r, 77, 1) != "\xDB") return false;
  return true;
}
bool filled(const Shot& s, const platform::Rect& r, char ch) {
  for (int y = r.row; y < r.row + r.height; ++y)
    if (s.at(y, r.col, r.width) != std::string(static_cast<size_t>(r.width), ch)) return false;
  return true;
}

const std::string kLongMemo =
    "Fan cooled, remote sense and inhibit on every output; conformal coating available on request.";

constexpr platform::Rect kTopic1{3, 10, 3, 20}, kTopic2{4, 12, 3, 20};

class DetailTest : public ListTest {
 protected:
  void SetUp() override {
    session.want_tech = "Switcher";
    help_file({fixed_topic("QSASER", kTopic1.row, kTopic1.col, kTopic1.height, kTopic1.width, 'A'),
               fixed_topic("WIDEIN", kTopic2.row, kTopic2.col, kTopic2.height, kTopic2.width, 'B')});
  }
};

// The dimensions page of the AC/DC detail view, with or without the handbook reference.
void dimensions_page(const Shot& s, bool reference) {
  EXPECT_EQ(s.at(15, 26, 49), Line().at(30, "Length").at(48, "Width").at(65, "Height").window().substr(23, 49));
  EXPECT_EQ(s.at(17, 26, 49),
            Line().at(29, " 2.50").at(35, "in.").at(46, "10.00").at(52, "in.").at(63, " 0.75").at(69, "in.").window().substr(23, 49));
  EXPECT_EQ(s.at(21, 29, 44), reference ? "Refer to page 12 in the engineering handbook" : std::string(44, ' '));
  EXPECT_EQ(s.attr(15, 30), 0x1F);
  EXPECT_EQ(s.attr(17, 29), 0x1F);
  if (reference) {
    EXPECT_EQ(s.attr(21, 29), 0x17);
  }
  for (int r : {12, 13, 14, 16, 18, 19, 20, 22}) EXPECT_EQ(s.at(r, 26, 49), std::string(49, ' ')) << r;
}

struct AcDetailCase {
  std::string name;
  std::string memo, handbook;
  std::vector<Step> steps;  // from the list, ending with the Esc that leaves it
  size_t beeps = 0;
};

class AcDetailTest : public DetailTest, public ::testing::WithParamInterface<AcDetailCase> {};

TEST_P(AcDetailTest, Pages) {
  const AcDetailCase& c = GetParam();
  AcModel m{"SW-7", {{'+', 5, 250}}, "150"};
  m.handbook = c.handbook;
  m.length = 250;
  m.width = 1000;
  m.height = 75;
  // The detail is read from the file by record number: the model's record is the second.
  ac_catalog({{"ZZ", {{'+', 12}}}, m, {"SW-8", {{'+', 5}}, "999"}}, {"not this one", c.memo});
  ask({p5});
  run(find_ac, {}, c.steps);
  EXPECT_TRUE(windows_closed());
  EXPECT_EQ(beeps(), c.beeps);
}

// The bar moved off the row that the detail view marked: the row has its own colours.
const Step unmarked{key::kDown, [](const Shot& s) {
                      EXPECT_EQ(bar_row(s), 2);
                      EXPECT_TRUE(row_plain(s, 1));
                    }};

const auto list_again = [](const Shot& s) {
  EXPECT_EQ(s.win(13), ac_row("SW-7", "00150", {"  2.5A"}, "YNYN", "  1"));
  EXPECT_EQ(bar_row(s), 1);
  EXPECT_EQ(s.at(10, 22, 57), Line().at(29, "AC/DC Models Found =   2").window().substr(19, 57));
  EXPECT_EQ(s.row(25), centred(kPlain));
};

INSTANTIATE_TEST_SUITE_P(
    Cases, AcDetailTest,
    ::testing::Values(
        // Memo, then the dimensions with the handbook page; Enter there goes back to the memo.
        AcDetailCase{"MemoAndHandbookPage", kLongMemo, "12",
                     {{key::kEnter,
                       [](const Shot& s) {
                         EXPECT_TRUE(detail_frame(s));
                         EXPECT_EQ(memo_box(s), memo_lines(kLongMemo));
                         EXPECT_TRUE(row_marked(s, 1));
                         EXPECT_EQ(s.row(25), centred(kPlain));
                       }},
                      {'x', [](const Shot& s) { EXPECT_EQ(memo_box(s), memo_lines(kLongMemo)); }},
                      {key::kEnter, [](const Shot& s) { dimensions_page(s, true); }},
                      {key::kEnter, [](const Shot& s) { EXPECT_EQ(memo_box(s), memo_lines(kLongMemo)); }},
                      {key::kEsc, list_again},
                      unmarked,
                      {key::kEsc}},
                     1},
        // No memo: straight to the dimensions; a topic name shows no reference line, Enter
        // opens the topic with the model number on row 25; Enter there puts the page back.
        AcDetailCase{"BlankMemoTopic", "", "QSASER",
                     {{key::kEnter,
                       [](const Shot& s) {
                         EXPECT_TRUE(detail_frame(s));
                         dimensions_page(s, false);
                         EXPECT_TRUE(row_marked(s, 1));
                       }},
                      {key::kEnter,
                       [](const Shot& s) {
                         EXPECT_TRUE(filled(s, kTopic1, 'A'));
                         EXPECT_EQ(s.at(25, 1, 15), "SW-7           ");
                       }},
                      {key::kDel, [](const Shot& s) { EXPECT_TRUE(filled(s, kTopic1, 'A')); }},
                      {key::kEnter,
                       [](const Shot& s) {
                         EXPECT_FALSE(filled(s, kTopic1, 'A'));
                         dimensions_page(s, false);
                       }},
                      {key::kEnter, [](const Shot& s) { EXPECT_TRUE(filled(s, kTopic1, 'A')); }},
                      {key::kEsc, list_again},
                      unmarked,
                      {key::kEsc}},
                     1},
        // No memo, no handbook: Enter on the dimensions closes the view.
        AcDetailCase{"BlankMemoBlankHandbook", "", "",
                     {{key::kEnter, [](const Shot& s) { dimensions_page(s, false); }},
                      {key::kEnter, list_again},
                      unmarked,
                      {key::kEsc}}},
        // Esc on the dimensions page goes back to the memo; Esc on the memo closes.
        AcDetailCase{"EscBackToMemo", kLongMemo, "QSASER",
                     {{key::kEnter},
                      {key::kEnter, [](const Shot& s) { dimensions_page(s, false); }},
                      {key::kEsc, [](const Shot& s) { EXPECT_EQ(memo_box(s), memo_lines(kLongMemo)); }},
                      {key::kEsc, list_again},
                      unmarked,
                      {key::kEsc}}},
        // A handbook page without a memo: Enter closes.
        AcDetailCase{"HandbookPageNoMemo", "", "12",
                     {{key::kEnter, [](const Shot& s) { dimensions_page(s, true); }},
                      {key::kEnter, list_again},
                      unmarked,
                      {key::kEsc}}}),
    [](const auto& info) { return info.param.name; });

// The DC/DC list: its headings, the input as range or nominal voltage, efficiency, regulated,
// and "outs" over the alternate list's own output counts.
TEST_F(DetailTest, DrawsTheDcList) {
  dc_catalog({
      {"D-RANGE", {{'+', 5, 300}, {'-', 5, 300}}, 12, "18-36", "30", 0, 85, 'Y'},
      {"D-NOM", {{'-', 5, 150}, {'+', 5, 200}}, 24, "", "15", 7, 5, 'N'},
      {"D-ODD", {{'+', 5, 100}, {'-', 5, 100}}, 24, "", "20", 12, 100, 'x'},
      {"D-ALT", {{'+', 5, 100}, {'+', 12, 100}, {'-', 5, 100}}, 24, "", "1", 3, 0, 'Y'},
      {"D-NOT", {{'+', 5, 100}, {'-', 5, 100}}, 48, "36-72", "1"},
  });
  ask({p5, {'-', 5}});
  DcRecord buffer(session.dc_file.record());
  buffer.set_input(24);
  std::copy(buffer.bytes().begin(), buffer.bytes().end(), session.dc_file.record().begin());
  run(find_dc,
      [](const Shot& s) {
        EXPECT_EQ(s.at(10, 29, 24), "DC/DC Models found =   3");
        EXPECT_EQ(s.win(11), Line()
                                 .at(6, "Model Number    Watts  Input")
                                 .at(38, "  +5")
                                 .at(45, "  -5")
                                 .at(58, "%Eff Regulated Page")
                                 .window());
        EXPECT_EQ(s.win(13), dc_row("D-NOM", "00015", "   24  ", {"    2A", "  1.5A"}, " 5", "NO ", "  7"));
        EXPECT_EQ(s.win(14), dc_row("D-ODD", "00020", "   24  ", {"    1A", "    1A"}, "**", "   ", " 12"));
        EXPECT_EQ(s.win(15), dc_row("D-RANGE", "00030", " 18-36 ", {"    3A", "    3A"}, "85", "YES", "NEW"));
        EXPECT_EQ(s.row(25), centred(kToAlt));
      },
      {{key::kF2,
        [](const Shot& s) {
          EXPECT_EQ(s.at(10, 29, 24), "DC/DC Models found =   1");
          EXPECT_EQ(s.at(11, 38, 18), "  +5     -5   outs");
          EXPECT_EQ(s.win(13), dc_row("D-ALT", "00001", "   24  ", {"    1A", "    1A", "     3"}, " 0", "YES", "  3"));
          EXPECT_EQ(s.row(25), centred(kToExact));
        }},
       {key::kEsc}});
  EXPECT_TRUE(windows_closed());
  EXPECT_EQ(DcRecord(session.dc_file.record()).input(), 24);
  EXPECT_TRUE(session.exact_table.empty() && session.alt_table.empty());
}

// The requested input survives an empty search too, and the heading shows at most 3 cells.
TEST_F(DetailTest, DcEmptyResultKeepsTheRequestedInput) {
  dc_catalog({{"D", {{'+', 5}}, 48, "36-72"}});
  ask({p12, p12, p12});
  DcRecord buffer;
  buffer.set_input(12);
  std::copy(buffer.bytes().begin(), buffer.bytes().end(), session.dc_file.record().begin());
  run(find_dc,
      [](const Shot& s) {
        EXPECT_EQ(s.at(10, 29, 24), "DC/DC Models found =   0");
        EXPECT_EQ(s.at(11, 38, 18), " +12    +12    +12");
        EXPECT_EQ(s.row(25), centred("Press any key to continue"));
      },
      {{key::kEnter}});
  EXPECT_EQ(DcRecord(session.dc_file.record()).input(), 12);
  EXPECT_EQ(screen_row(25), std::string(80, ' '));
}

struct DcDetailCase {
  std::string name;
  std::string memo, info1, info2;
  std::vector<Step> steps;
  size_t beeps = 0;
};

class DcDetailTest : public DetailTest, public ::testing::WithParamInterface<DcDetailCase> {};

TEST_P(DcDetailTest, Pages) {
  const DcDetailCase& c = GetParam();
  DcModel m{"D-9", {{'+', 5, 100}}, 24, "", "40"};
  m.info1 = c.info1;
  m.info2 = c.info2;
  dc_catalog({{"ZZ", {{'+', 12}}}, m, {"D-99", {{'+', 5}}, 24, "", "999"}}, {"not this one", c.memo});
  ask({p5});
  DcRecord buffer;
  buffer.set_input(24);
  std::copy(buffer.bytes().begin(), buffer.bytes().end(), session.dc_file.record().begin());
  run(find_dc, {}, c.steps);
  EXPECT_TRUE(windows_closed());
  EXPECT_EQ(beeps(), c.beeps);
  EXPECT_EQ(DcRecord(session.dc_file.record()).input(), 24);
}

const auto dc_list_again = [](const Shot& s) {
  EXPECT_EQ(s.win(13), dc_row("D-9", "00040", "   24  ", {"    1A"}, "80", "YES", "  1"));
  EXPECT_EQ(bar_row(s), 1);
  EXPECT_FALSE(s.attrs(1, 1, 80, 0x17));
  EXPECT_EQ(s.row(25), centred(kPlain));
};
const auto memo_page = [](const Shot& s) {
  EXPECT_TRUE(detail_frame(s));
  EXPECT_EQ(memo_box(s), memo_lines(kLongMemo));
  EXPECT_TRUE(row_marked(s, 1));
};
// The backdrop (rows 1 to 24 in light grey on blue) with a topic on it.
const auto on_backdrop = [](const platform::Rect& topic, char fill) {
  return [topic, fill](const Shot& s) {
    EXPECT_TRUE(filled(s, topic, fill));
    EXPECT_EQ(s.at(1, 1, 80), std::string(80, ' '));
    EXPECT_TRUE(s.attrs(24, 1, 80, 0x17));
    EXPECT_EQ(s.at(25, 1, 15), "D-9            ");
  };
};

INSTANTIATE_TEST_SUITE_P(
    Cases, DcDetailTest,
    ::testing::Values(
        DcDetailCase{"MemoThenBothTopics", kLongMemo, "QSASER", "WIDEIN",
                     {{key::kEnter, memo_page},
                      {key::kEnter, on_backdrop(kTopic1, 'A')},
                      {'x', on_backdrop(kTopic1, 'A')},
                      {key::kEnter, on_backdrop(kTopic2, 'B')},
                      {key::kEsc, on_backdrop(kTopic1, 'A')},  // the first topic again
                      {key::kEsc, memo_page},                  // the backdrop closed, the memo page waits
                      {key::kEnter, on_backdrop(kTopic1, 'A')},
                      {key::kEnter, on_backdrop(kTopic2, 'B')},
                      {key::kDel, on_backdrop(kTopic2, 'B')},
                      {key::kEnter, dc_list_again},
                      unmarked,
                      {key::kEsc}},
                     2},
        DcDetailCase{"EscOnTheMemoPage", kLongMemo, "QSASER", "WIDEIN",
                     {{key::kEnter, memo_page}, {key::kEsc, dc_list_again}, unmarked, {key::kEsc}}},
        // A blank memo goes straight to the first topic, the row unmarked.
        DcDetailCase{"BlankMemoStraightToTopic", "", "QSASER", "WIDEIN",
                     {{key::kEnter, on_backdrop(kTopic1, 'A')},
                      {key::kEsc, dc_list_again},
                      unmarked,
                      {key::kEsc}}},
        // A blank INFO1 closes the view.
        DcDetailCase{"BlankFirstTopic", kLongMemo, "", "WIDEIN",
                     {{key::kEnter, memo_page}, {key::kEnter, dc_list_again}, unmarked, {key::kEsc}}},
        // A blank INFO2 keeps the first topic on screen.
        DcDetailCase{"BlankSecondTopic", "", "QSASER", "",
                     {{key::kEnter, on_backdrop(kTopic1, 'A')},
                      {key::kEnter, on_backdrop(kTopic1, 'A')},
                      {key::kEsc, dc_list_again},
                      unmarked,
                      {key::kEsc}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kx::app

namespace kx::app {
namespace {

using namespace testing;

// The detail view reads the model under the bar, wherever the page and the bar stand.
TEST_F(DetailTest, DetailOfTheModelUnderTheBarAfterPagingAndScrolling) {
  std::vector<AcModel> models = numbered(15);
  std::vector<std::string> memos;
  for (int i = 1; i <= 15; ++i) memos.push_back("memo of model " + std::to_string(i));
  ac_catalog(models, memos);
  ask({p5});
  run(find_ac, {},
      {{key::kPgDn},   // models 5 to 15
       {key::kDown},
       {key::kDown},   // the bar on model 7
       {key::kEnter, [](const Shot& s) { EXPECT_EQ(s.at(12, 26, 16), "memo of model 7 "); }},
       {key::kEsc},
       {key::kEnd},
       {key::kUp},     // model 14
       {key::kCtrlPgUp},
       {key::kEnd},
       {key::kDown},   // scrolled: models 2 to 12, the bar on 12
       {key::kEnter, [](const Shot& s) { EXPECT_EQ(s.at(12, 26, 16), "memo of model 12"); }},
       {key::kEsc},
       {key::kEsc}});
}

// A record that cannot be read for the detail view ends the program with the read's
// run-time error instead of showing whatever the record buffer held.
TEST_F(DetailTest, UnreadableRecordIsARunTimeError) {
  ac_catalog({{"A", {{'+', 5}}}}, {"memo"});
  ask({p5});
  // The table entry names a record that the file does not have.
  AcEntry e = session.ac_table.view()[0];
  e.recno = 9;
  session.ac_table.free();
  session.ac_table.add(e);
  backend.type(key::kEnter);
  try {
    find_ac(session);
    ADD_FAILURE() << "the search returned";
  } catch (const runtime::ProgramEnd& end) {
    EXPECT_EQ(end.error, 35);
    EXPECT_EQ(end.exit_code, 255);
  }
}

}  // namespace
}  // namespace kx::app
