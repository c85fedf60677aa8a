/*
 * Pins down the text helpers: padding and cutting, 1-based positions, number conversion in both
 * directions, and comparison and letter case under replaceable tables. The first tests are plain
 * input and output tables. The LocalisedText fixture builds options files byte by byte in a
 * temporary directory, loads them, and observes the change through upper, lower, collate and
 * compare_text. Loading changes the tables of the current runtime, while reading them as a value
 * leaves that runtime alone; a refused file must leave the tables in force.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/headless.h"
#include "runtime/program.h"
#include "runtime/runtime.h"

namespace kx::runtime {
namespace {

namespace fs = std::filesystem;

// Reduces a comparison to -1, 0 or 1, so the tests depend on its sign and not on its size.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(Text, Centre) {
  struct Case {
    std::string text;
    size_t len;
    std::string out;
  };
  // When the spare blanks are odd in number the extra one goes to the left: "abc" in 6 gets (6 - 3
  // + 1) div 2 = 2 in front and 1 behind. A text that is too long loses its end.
  const Case cases[] = {
      {"ab", 5, "  ab "},       // (5 - 2 + 1) div 2 = 2 leading blanks
      {"abc", 6, "  abc "},
      {"abc", 7, "  abc  "},
      {"ab   ", 6, "  ab  "},    // trailing blanks are padding
      {"", 4, "    "},
      {"abcdef", 4, "abcd"},
      {"abcd", 4, "abcd"},
  };
  for (const auto& c : cases) EXPECT_EQ(centre(c.text, c.len), c.out) << c.text << " in " << c.len;

  // On an 80-column line: first and last column of the text.
  struct Line {
    std::string text;
    size_t first, last;
  };
  // The first text has 25 characters, so (80 - 25 + 1) div 2 = 28 blanks lead and it fills columns
  // 29 to 53.
  for (const Line& l : {Line{"Press any key to continue", 29, 53}, Line{"Opening Files", 35, 47}}) {
    std::string line = centre(l.text, 80);
    ASSERT_EQ(line.size(), 80u);
    // Adding 1 turns a string index into a screen column.
    EXPECT_EQ(line.find_first_not_of(' ') + 1, l.first) << l.text;
    EXPECT_EQ(line.find_last_not_of(' ') + 1, l.last) << l.text;
  }
}

TEST(Text, RightJustifyAndLeftJustify) {
  struct Case {
    std::string text;
    size_t len;
    std::string out;
  };
  // Blanks at the ends are dropped before the width is applied: " 1234567" in 5 gives "12345" and
  // not " 1234". What is too long is cut on the right, so the leading digits survive.
  const Case cases[] = {
      {"150  ", 5, "  150"}, {"150", 5, "  150"}, {"12345", 5, "12345"},
      {"  5", 4, "   5"},    {"", 3, "   "},      {" 1234567", 5, "12345"},
      {"2.5A", 6, "  2.5A"},
  };
  for (const auto& c : cases) EXPECT_EQ(right_justify(c.text, c.len), c.out) << c.text << " in " << c.len;
  // No width is given here: the leading blanks move to the end and the length stays 5.
  EXPECT_EQ(left_justify("  ab "), "ab   ");
  EXPECT_EQ(left_justify("   "), "   ");
}

TEST(Text, SubstringConcatSearch) {
  struct Sub {
    size_t pos, n;
    std::string out;
  };
  // Positions count from 1. A count that runs past the end is clipped, while position 0 and a
  // position past the end give an empty text.
  for (const Sub& c : {Sub{1, 3, "ABC"}, Sub{4, 10, "DEF"}, Sub{6, 1, "F"}, Sub{7, 1, ""}, Sub{0, 2, ""},
                       Sub{2, 0, ""}})
    EXPECT_EQ(substring("ABCDEF", c.pos, c.n), c.out) << c.pos << "," << c.n;

  EXPECT_EQ(concat("ab", "cd"), "abcd");
  // A joined text holds at most 255 characters: after 200 of the first there is room for 55 of the
  // second.
  std::string joined = concat(std::string(200, 'a'), std::string(100, 'b'));
  EXPECT_EQ(joined, std::string(200, 'a') + std::string(55, 'b'));
  EXPECT_EQ(concat(std::string(300, 'a'), "x"), std::string(255, 'a'));
  EXPECT_EQ(concat("", ""), "");

  struct Find {
    std::string text, needle;
    size_t pos;
  };
  // The result is the 1-based position of the first match, and 0 means none. An empty needle also
  // gives 0, so it does not count as found at the start.
  for (const Find& c : {Find{"SWS100", "100", 4}, Find{"abc", "d", 0}, Find{"abc", "", 0}, Find{"aaa", "aa", 1},
                        Find{"abc", "abcd", 0}, Find{"abc", "c", 3}})
    EXPECT_EQ(search(c.text, c.needle), c.pos) << c.text << " / " << c.needle;
}

TEST(Text, TextToInt) {
  struct Case {
    std::string text;
    long value;
  };
  // Leading blanks and one sign are accepted, then digits up to the first other character; with no
  // digit in that place the value is 0. Values beyond the 32-bit range stop at its ends instead of
  // wrapping.
  const Case cases[] = {
      {"150", 150},
      {"  150  ", 150},
      {"12", 12},
      {"12.5", 12},      // stops at the point
      {".5", 0},
      {"SWS100", 0},
      {"12abc", 12},
      {"1 2", 1},
      {"007", 7},
      {"", 0},
      {"    ", 0},
      {"-12", -12},
      {"+7", 7},
      {"-", 0},
      {"- 5", 0},
      {"--5", 0},
      {"2147483647", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483648L},
      {"-99999999999", -2147483648L},
  };
  for (const auto& c : cases) EXPECT_EQ(text_to_int(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(Text, NumberToText) {
  struct Case {
    double value;
    std::string text;
  };
  // Numbers are rounded to 14 significant digits, then trailing zeros after the point are dropped.
  // 12345678901234567 keeps 12345678901235 and fills up with three zeros; 99999999999999.9 carries
  // over into a 15th digit. Negative zero loses its sign.
  const Case cases[] = {
      {2.50, "2.5"},
      {5.00, "5"},
      {0.1 + 0.2, "0.3"},
      {1e15, "1000000000000000"},
      {-2.5, "-2.5"},
      {-0.0, "0"},
      {0.0, "0"},
      {123456.789, "123456.789"},
      {100, "100"},
      {0.5, "0.5"},
      {1e-5, "0.00001"},
      {1.5e-7, "0.00000015"},
      {1.0 / 3, "0.33333333333333"},
      {2.0 / 3, "0.66666666666667"},
      {-2.0 / 3, "-0.66666666666667"},
      {1234567.8901234567, "1234567.8901235"},
      {12345678901234567.0, "12345678901235000"},
      {99999999999999.9, "100000000000000"},
      {-1e20, "-100000000000000000000"},
      {150, "150"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_to_text(c.value), c.text) << c.text;
  // Far-off magnitudes stay exact to 14 digits and never show an exponent.
  EXPECT_EQ(number_to_text(1e300), "1" + std::string(300, '0'));
  // This is the smallest positive double. Its first digit stands at the 324th decimal place, so
  // 323 zeros precede the 14 digits.
  EXPECT_EQ(number_to_text(4.9406564584124654e-324), "0." + std::string(323, '0') + "49406564584125");
}

// Gives each test its own directory and runtime, so files and loaded tables do not pass from one
// test to the next.
class LocalisedText : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx_text_XXXXXX").string();
    // A failed ASSERT in SetUp keeps the test body from running without a directory.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A sound OPTIONS.CTL: collation that sorts e-acute (130) with e, the letters A-Z plus
  // E-acute/e-acute (144/130) and U-umlaut/u-umlaut (154/129), and some trailing texts.
  static std::vector<uint8_t> options(const std::string& upper_letters, const std::string& lower_letters) {
    // The 40 bytes past kOptionsSize stand for the trailing texts; a loader that insisted on the
    // exact size would refuse this file.
    std::vector<uint8_t> b(kOptionsSize + 40, 'T');
    // Four bytes come before the tables: the signature 0x86, 0xA7 and a second word that must be
    // zero.
    b[0] = 0x86;
    b[1] = 0xA7;
    b[2] = 0;
    b[3] = 0;
    uint8_t* t = b.data() + 4;
    // Each byte first sorts as itself; the two accented letters then take the weights of the plain
    // ones.
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
    t[130] = 'e';
    t[144] = 'E';
    // Two slots of 51 bytes follow the 256 weights, upper letters at 256 and lower letters at 307.
    // Zeroing both leaves an end mark after any list of up to 50 letters.
    std::fill(t + 256, t + 358, 0);
    // No length check here: 51 letters fill the slot and leave no zero, which the damage cases
    // use. A longer list would run into the next slot.
    std::copy(upper_letters.begin(), upper_letters.end(), t + 256);
    std::copy(lower_letters.begin(), lower_letters.end(), t + 307);
    return b;
  }
  // Letters pair by position, so 0x90 goes with 0x82 and 0x9A with 0x81.
  static std::vector<uint8_t> good() {
    return options("ABCDEFGHIJKLMNOPQRSTUVWXYZ\x90\x9A", "abcdefghijklmnopqrstuvwxyz\x82\x81");
  }

  std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "OPTIONS.CTL") {
    std::string p = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // its path is returned. Writing the same name again replaces the file.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  static bool defaults_in_force() {
    const Localisation& l = localisation();
    // Compares the letter lists and also tries two letters, so a lookup table left behind by a
    // load would show as well.
    return !l.collate && l.upper == Localisation{}.upper && l.lower == Localisation{}.lower &&
           to_upper(0x82) == 0x82 && to_upper('q') == 'Q';
  }

  std::string dir_;
  // Declared before scope_, which is built on it, so that the scope is destroyed first.
  platform::HeadlessBackend backend_;
  RuntimeScope scope_{backend_};  // the tables loaded here end with the test
};

TEST_F(LocalisedText, DefaultLettersAndCollation) {
  // The default letters are plain A to Z, so bytes from 0x80 up pass through unchanged.
  EXPECT_EQ(upper("ac-12 xyz\x82"), "AC-12 XYZ\x82");
  EXPECT_EQ(lower("AC-12 XYZ\x90"), "ac-12 xyz\x90");
  EXPECT_FALSE(localisation().collate);
  EXPECT_EQ(collate(0x82), 0x82);
}

TEST_F(LocalisedText, CompareAndRange) {
  struct Case {
    std::string a, b;
    int order;
  };
  const Case plain[] = {
      {"ABC", "ABC  ", 0},
      {"", "   ", 0},
      {"A", "B", -1},
      {"AB", "A", 1},
      {"A", "A\x05", 1},     // the shorter reads as blank-padded: 32 > 5
      {"a", "A", 1},         // bytes, no case folding
      {"\x82", "z", 1},      // unsigned bytes
      {"\x82", "f", 1},
      {"\x82" "a", "eb", 1},
  };
  for (const auto& c : plain) EXPECT_EQ(sign(compare_text(c.a, c.b)), c.order) << c.a << " / " << c.b;
  EXPECT_TRUE(in_range("M", "A", "Z"));
  // Both ends belong to the range, and blank padding applies to them as well: "Z  " equals "Z".
  EXPECT_TRUE(in_range("Z  ", "A", "Z"));
  EXPECT_TRUE(in_range("A", "A", "A "));
  EXPECT_FALSE(in_range("a", "A", "Z"));
  EXPECT_FALSE(text_equal("AC", "A"));
  EXPECT_TRUE(text_equal(" ", ""));

  ASSERT_TRUE(load_options_ctl(write(good())));
  // The weight of 0x82 is now that of 'e', so "\x82a" against "eb" is settled by the second
  // letter, 'a' before 'b'. By byte value 130 against 101 had put it after.
  const Case collated[] = {
      {"\x82", "e", 0},          // sorted with e
      {"\x82", "f", -1},
      {"\x82" "a", "eb", -1},
      {"caf\x82", "cafe  ", 0},
  };
  for (const auto& c : collated) EXPECT_EQ(sign(compare_text(c.a, c.b)), c.order) << c.a << " / " << c.b;
  EXPECT_TRUE(in_range("\x82", "e", "f"));
}

TEST_F(LocalisedText, LoadedLetterTablesPairAccentedLetters) {
  ASSERT_TRUE(load_options_ctl(write(good())));
  EXPECT_TRUE(localisation().collate);
  EXPECT_EQ(to_upper(0x82), 0x90);
  EXPECT_EQ(to_lower(0x90), 0x82);
  EXPECT_EQ(to_upper(0x81), 0x9A);
  // The literals are split because a hex escape takes in any hex digit that follows, and 'd' is
  // one.
  EXPECT_EQ(upper("s\x81" "d caf\x82"), "S\x9A" "D CAF\x90");
  EXPECT_EQ(lower("\x9A" "BER"), "\x81" "ber");
  EXPECT_EQ(collate(0x82), 'e');

  // The tables are replaced as a whole: letters left out of the file are no longer letters.
  ASSERT_TRUE(load_options_ctl(write(options("AB", "ab"))));
  EXPECT_EQ(to_upper('a'), 'A');
  // The defaults would give 'Q' here, so the new list has replaced them and was not merged into
  // them.
  EXPECT_EQ(to_upper('q'), 'q');
  EXPECT_EQ(to_upper(0x82), 0x82);
}

TEST_F(LocalisedText, FoundInAnyLetterCase) {
  // Stored in lower case and asked for in upper case, so on a case-sensitive file system an exact
  // open would miss it.
  write(good(), "options.ctl");
  EXPECT_TRUE(load_options_ctl(dir_ + "/OPTIONS.CTL"));
  EXPECT_EQ(to_upper(0x82), 0x90);
}

TEST_F(LocalisedText, MissingOrDamagedFilesKeepTheTablesInForce) {
  EXPECT_FALSE(load_options_ctl(dir_ + "/OPTIONS.CTL"));
  EXPECT_TRUE(defaults_in_force());
  EXPECT_FALSE(load_options_ctl(dir_));  // a directory
  EXPECT_TRUE(defaults_in_force());

  struct Damage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Changes one byte of a sound file, so a refusal can be traced to that byte.
  auto with = [](size_t at, uint8_t v) {
    auto b = good();
    b[at] = v;
    return b;
  };
  auto cut = [](size_t n) {
    auto b = good();
    b.resize(n);
    return b;
  };
  // The bytes 0 to 3 must match exactly, both letter lists must end in a zero, and they must be
  // equally long, since letters pair by position.
  const Damage damages[] = {
      {"empty", {}},
      {"one byte short", cut(kOptionsSize - 1)},
      {"signature only", cut(4)},
      {"signature low byte", with(0, 0x87)},
      {"signature high byte", with(1, 0xA6)},
      {"second word", with(2, 1)},
      {"second word high", with(3, 1)},
      {"upper letters without their zero", options(std::string(51, 'A'), "a")},
      {"lower letters without their zero", options("A", std::string(51, 'a'))},
      {"more upper than lower letters", options("ABC", "ab")},
      {"more lower than upper letters", options("A", "ab")},
  };
  for (const auto& d : damages) {
    EXPECT_FALSE(load_options_ctl(write(d.bytes))) << d.what;
    EXPECT_TRUE(defaults_in_force()) << d.what;
  }

  // Damage after a good load keeps the loaded tables.
  ASSERT_TRUE(load_options_ctl(write(good())));
  // 100 bytes end inside the collating weights, so a load that copied as it read would leave the
  // tables half replaced.
  EXPECT_FALSE(load_options_ctl(write(cut(100))));
  EXPECT_EQ(to_upper(0x82), 0x90);
  EXPECT_TRUE(localisation().collate);
}

// The tables read as a value serve a reader with no runtime of its own: the tables in force
// stay as they are.
TEST_F(LocalisedText, TablesReadAsAValueLeaveTheTablesInForce) {
  EXPECT_FALSE(read_options_ctl(dir_ + "/OPTIONS.CTL"));
  // Uses another name so that the lookup below finds no damaged OPTIONS.CTL.
  EXPECT_FALSE(read_options_ctl(write(options("ABC", "ab"), "DAMAGED.CTL")));
  write(good(), "options.ctl");
  const std::optional<Localisation> l = read_options_ctl(dir_ + "/OPTIONS.CTL");
  ASSERT_TRUE(l);
  EXPECT_TRUE(defaults_in_force());
  // Passed as the last argument, these tables are used for that call; the same calls without them
  // go by the tables in force.
  const TextTables tables(*l);
  EXPECT_EQ(upper("s\x81" "d caf\x82", tables), "S\x9A" "D CAF\x90");
  EXPECT_EQ(upper("s\x81" "d caf\x82"), "S\x81" "D CAF\x82");
  EXPECT_EQ(compare_text("caf\x82", "cafe  ", tables), 0);
  EXPECT_TRUE(text_equal("\x82", "e", tables));
  EXPECT_GT(compare_text("caf\x82", "cafe"), 0);
  EXPECT_FALSE(text_equal("\x82", "e"));
  // And the other way round: tables in force do not reach the ones given.
  ASSERT_TRUE(load_options_ctl(dir_ + "/OPTIONS.CTL"));
  // A default TextTables means the built-in tables, even while the runtime has others loaded.
  EXPECT_FALSE(text_equal("\x82", "e", TextTables{}));
  EXPECT_EQ(upper("\x82", TextTables{}), "\x82");
}

// Fifty letters and their closing zero take up the whole 51-byte slot, the longest list that is
// accepted.
TEST_F(LocalisedText, FiftyLettersFillTheSlot) {
  std::string up, low;
  for (int i = 0; i < 50; ++i) {
    up += static_cast<char>(0x80 + i);
    low += static_cast<char>(0xB0 + i);
  }
  ASSERT_TRUE(load_options_ctl(write(options(up, low))));
  // Tests the last pair upwards, 0xE1 to 0xB1, and the first pair downwards. The lists overlap at
  // 0xB0 and 0xB1, but 0xE1 and 0x80 each occur in one list.
  EXPECT_EQ(to_upper(0xB0 + 49), 0x80 + 49);
  EXPECT_EQ(to_lower(0x80), 0xB0);
}

}  // namespace
}  // namespace kx::runtime

namespace kx::runtime {
namespace {

// A program started in a directory that holds OPTIONS.CTL runs with its tables.
TEST_F(LocalisedText, ProgramStartLoadsTheTablesOfTheCurrentDirectory) {
  write(good());
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the checks and
  // before TearDown removes dir_.
  fs::current_path(dir_);
  bool collated = false;
  uint8_t upper_e_acute = 0;
  {
    platform::HeadlessBackend backend;
    RuntimeScope scope(backend);
    // The tables end with this scope, so the values are copied out while the program runs.
    EXPECT_EQ(run_program([&] {
                collated = localisation().collate;
                upper_e_acute = to_upper(0x82);
              }),
              0);
  }
  fs::current_path(before);
  EXPECT_TRUE(collated);
  EXPECT_EQ(upper_e_acute, 0x90);
  // Asks the fixture's own runtime, which is current again and took nothing from the inner one.
  EXPECT_TRUE(defaults_in_force()) << "the tables went with the program's run";
}

}  // namespace
}  // namespace kx::runtime
