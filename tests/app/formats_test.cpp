/*
 * Pins the exact text returned by the formatters of single screen cells, blanks included, and the
 * number that handbook_page reads out of a text field. The first test is a table of rows, each
 * pairing a label and a deferred call with the string it must give, and one loop runs them. The
 * second calls handbook_page directly, since it returns a number and not a cell. The rows share no
 * state, so their order does not matter.
 */
#include "app/formats.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kx::app {
namespace {

struct Case {
  const char* what;
  // Deferring the call behind one signature lets formatters with different parameters share the
  // array; nothing is formatted until the loop calls it.
  std::function<std::string()> cell;
  // Compared whole, so padding is part of the expectation: dropping one blank from "  7" fails the
  // row.
  std::string expected;
};

// A number too wide for its cell becomes stars instead of being cut: page -5 fits three columns,
// -100 needs four and gives "***". Watts are read up to the first character that is not a digit,
// so "12.5 " gives 00012, while a leading sign or letter blanks the cell, as zero does.
TEST(Formats, Cells) {
  // Dimensions and ratings are passed in hundredths. A rating drops trailing zeros and the unit's
  // blank before it is fitted to six columns: 250 with "A " gives "  2.5A", 123450 needs seven
  // characters for "1234.5A" and gives stars, yet 1234500 fits as "12345A". A DC input range wins
  // over the nominal input, which shows when the range is blank; both are centred in seven columns
  // with an odd blank going to the left, as in "   24  ".
  const Case cases[] = {
      {"count 7", [] { return count_cell(7); }, "  7"},
      {"count 0", [] { return count_cell(0); }, "  0"},
      {"count 999", [] { return count_cell(999); }, "999"},
      {"count 1000", [] { return count_cell(1000); }, "***"},
      {"count 1234", [] { return count_cell(1234); }, "***"},
      {"count a million", [] { return count_cell(1'000'000); }, "***"},
      {"count beyond 32 bits", [] { return count_cell(5'000'000'000LL); }, "***"},

      {"watts 150", [] { return watts_cell("150  "); }, "00150"},
      {"watts right-aligned text", [] { return watts_cell("   75"); }, "00075"},
      {"watts 99999", [] { return watts_cell("99999"); }, "99999"},
      {"watts 0", [] { return watts_cell("0    "); }, "     "},
      {"watts blank", [] { return watts_cell("     "); }, "     "},
      {"watts not a plain number", [] { return watts_cell("12.5 "); }, "00012"},
      {"watts text", [] { return watts_cell("SWS  "); }, "     "},
      {"watts 123456", [] { return number_cell(123456, 5, 0, true); }, "*****"},
      {"watts with a minus", [] { return watts_cell("-5   "); }, "     "},
      {"watts with a plus", [] { return watts_cell("+5   "); }, "     "},
      {"watts minus after blanks", [] { return watts_cell("  -50"); }, "     "},

      {"page 12", [] { return page_cell(12); }, " 12"},
      {"page 0", [] { return page_cell(0); }, "NEW"},
      {"page 999", [] { return page_cell(999); }, "999"},
      {"page 1000", [] { return page_cell(1000); }, "***"},
      {"page -5", [] { return page_cell(-5); }, " -5"},
      {"page -100", [] { return page_cell(-100); }, "***"},

      {"dimension 2.5", [] { return dimension_cell(250); }, " 2.50"},
      {"dimension 0.75", [] { return dimension_cell(75); }, " 0.75"},
      {"dimension 0", [] { return dimension_cell(0); }, " 0.00"},
      {"dimension 99.99", [] { return dimension_cell(9999); }, "99.99"},
      {"dimension 100", [] { return dimension_cell(10000); }, "*****"},
      {"dimension 0.05", [] { return dimension_cell(5); }, " 0.05"},
      {"dimension -2.5", [] { return dimension_cell(-250); }, "-2.50"},
      {"dimension -10", [] { return dimension_cell(-1000); }, "*****"},

      {"handbook page 7", [] { return handbook_page_cell(7); }, " 7"},
      {"handbook page 12", [] { return handbook_page_cell(12); }, "12"},
      {"handbook page 112", [] { return handbook_page_cell(112); }, "**"},

      {"rating 2.50 A", [] { return rating_cell(250, "A "); }, "  2.5A"},
      {"rating 5.00 A", [] { return rating_cell(500, "A "); }, "    5A"},
      {"rating 0.25 mA", [] { return rating_cell(25, "mA"); }, "0.25mA"},
      {"rating 12.3 blank unit", [] { return rating_cell(1230, "  "); }, "  12.3"},
      {"rating 0", [] { return rating_cell(0, "A "); }, "    0A"},
      {"rating 999.90 A", [] { return rating_cell(99990, "A "); }, "999.9A"},
      {"rating 1234.50 A", [] { return rating_cell(123450, "A "); }, "******"},
      {"rating 1234.50 mA", [] { return rating_cell(123450, "mA"); }, "******"},
      {"rating 12345.67 A", [] { return rating_cell(1234567, "A "); }, "******"},
      {"rating 99999.99 blank unit", [] { return rating_cell(9999999, "  "); }, "******"},
      {"rating 12345 A", [] { return rating_cell(1234500, "A "); }, "12345A"},

      {"outs 4", [] { return outs_cell(4); }, "     4"},

      {"heading +5", [] { return heading_cell({'+', 5}); }, "  +5"},
      {"heading -12", [] { return heading_cell({'-', 12}); }, " -12"},
      {"heading +100", [] { return heading_cell({'+', 100}); }, "+100"},

      {"input range", [] { return dc_input_cell("18-36  ", 12); }, " 18-36 "},
      {"input full range", [] { return dc_input_cell("100-200", 12); }, "100-200"},
      {"input range 9-18", [] { return dc_input_cell("9-18   ", 12); }, "  9-18 "},
      {"input nominal", [] { return dc_input_cell("       ", 24); }, "   24  "},
      {"input nominal 5", [] { return dc_input_cell("       ", 5); }, "   5   "},

      {"efficiency 85", [] { return efficiency_cell(85); }, "85"},
      {"efficiency 5", [] { return efficiency_cell(5); }, " 5"},
      {"efficiency 0", [] { return efficiency_cell(0); }, " 0"},
      {"efficiency 100", [] { return efficiency_cell(100); }, "**"},

      {"regulated Y", [] { return regulated_cell('Y'); }, "YES"},
      {"regulated N", [] { return regulated_cell('N'); }, "NO "},
      {"regulated other", [] { return regulated_cell('y'); }, "   "},
      {"regulated blank", [] { return regulated_cell(' '); }, "   "},

      {"mark Y", [] { return mark_cell('Y'); }, "\xFB"},
      {"mark N", [] { return mark_cell('N'); }, " "},
      {"mark y", [] { return mark_cell('y'); }, " "},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the label tells which row failed,
  // since they all report from this one statement.
  for (const Case& c : cases) EXPECT_EQ(c.cell(), c.expected) << c.what;
}

// Blanks on either side of the number are ignored. Text without a number, a blank field and a
// written 0 all give 0, so the result alone cannot tell them apart.
TEST(Formats, HandbookPage) {
  EXPECT_EQ(handbook_page("12      "), 12);
  EXPECT_EQ(handbook_page("  7     "), 7);
  EXPECT_EQ(handbook_page("QSASER  "), 0);
  EXPECT_EQ(handbook_page("        "), 0);
  EXPECT_EQ(handbook_page("0       "), 0);
}

}  // namespace
}  // namespace kx::app
