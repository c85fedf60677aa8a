// How kxfind and kxcat show a text their messages name: escaped onto one line, cut at 40
// characters with the whole length noted, bare or in quotes.
#include "search/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::search {
namespace {

struct Case {
  std::string name, text, shown, quoted;
};

class ShownText : public ::testing::TestWithParam<Case> {};

TEST_P(ShownText, BareAndQuoted) {
  EXPECT_EQ(shown_text(GetParam().text), GetParam().shown);
  EXPECT_EQ(quoted_text(GetParam().text), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    , ShownText,
    ::testing::Values(
        Case{"Empty", "", "", "\"\""},
        Case{"Printable", "QSD-40-512 ±12 €", "QSD-40-512 ±12 €", "\"QSD-40-512 ±12 €\""},
        // Every control character on one line, a backslash doubled so that an escape
        // cannot be mistaken for what was typed.
        Case{"Controls", "a\nb\tc\rd\x01\x1B\x7F\\", "a\\nb\\tc\\rd\\x01\\x1B\\x7F\\\\",
             "\"a\\nb\\tc\\rd\\x01\\x1B\\x7F\\\\\""},
        // C1 controls (U+0080 to U+009F) reach a terminal as commands; U+00A0 is a character.
        Case{"C1Controls", "\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0", "\\u0080\\u009B\\u009F\xC2\xA0",
             "\"\\u0080\\u009B\\u009F\xC2\xA0\""},
        // Bytes that are not UTF-8, each of them, and a character cut short at the end.
        Case{"NotUtf8", "\xFF" "a\xC1\x81\xE2\x82", "\\xFFa\\xC1\\x81\\xE2\\x82", "\"\\xFFa\\xC1\\x81\\xE2\\x82\""},
        Case{"FortyKept", std::string(40, 'x'), std::string(40, 'x'), "\"" + std::string(40, 'x') + "\""},
        Case{"FortyOneCut", std::string(41, 'x'), std::string(40, 'x') + "... (41 characters)",
             "\"" + std::string(40, 'x') + "\"... (41 characters)"},
        // Counted in characters: an escape or a two-byte character is one.
        Case{"CutCountsCharacters", std::string(39, '\n') + "±±",
             [] {
               std::string s;
               for (int i = 0; i < 39; ++i) s += "\\n";
               return s + "±... (41 characters)";
             }(),
             [] {
               std::string s = "\"";
               for (int i = 0; i < 39; ++i) s += "\\n";
               return s + "±\"... (41 characters)";
             }()},
        // Lead bytes without their followers: each byte is a character of its own, so that
        // 40 of them show in at most 160 bytes.
        Case{"BrokenLeadsCountEachByte", std::string(63, '\xF2'),
             [] {
               std::string s;
               for (int i = 0; i < 40; ++i) s += "\\xF2";
               return s + "... (63 characters)";
             }(),
             [] {
               std::string s = "\"";
               for (int i = 0; i < 40; ++i) s += "\\xF2";
               return s + "\"... (63 characters)";
             }()}),
    [](const auto& info) { return info.param.name; });

TEST(ShownTextLength, AMegabyteIsShortOnOneLine) {
  const std::string shown = quoted_text(std::string(1 << 20, '\n'));
  EXPECT_EQ(shown.size(), 1 + 80 + 1 + std::string("... (1048576 characters)").size());
}

// A fault inside a long text is shown with the 40 characters around it and its column, so
// that what is named is in what is shown.
TEST(QuotedTextAround, ShowsTheFortyCharactersAroundTheFault) {
  const std::string a(100, 'a'), euro = "\xE2\x82\xAC";
  struct Case {
    std::string name, text;
    size_t at;
    std::string shown;
  };
  const Case cases[] = {
      {"short text whole", "5 " + euro, 2, "\"5 " + euro + "\""},
      {"forty whole", std::string(39, 'a') + euro, 39, "\"" + std::string(39, 'a') + euro + "\""},
      {"in the middle", a + euro + a, 100,
       "...\"" + std::string(20, 'a') + euro + std::string(19, 'a') + "\"... (column 101 of 201 characters)"},
      {"near the start", "ab" + euro + a, 2, "\"ab" + euro + std::string(37, 'a') + "\"... (column 3 of 103 characters)"},
      {"at the end", a + euro, 100, "...\"" + std::string(39, 'a') + euro + "\" (column 101 of 101 characters)"},
      // Columns count characters: the two-byte ± before it is one, and a line break is one.
      {"after wide characters", std::string(30, '\n') + "\xC2\xB1" + a + "\xFF", 30 + 2 + 100,
       "...\"" + std::string(39, 'a') + "\\xFF\" (column 132 of 132 characters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_text_around(c.text, c.at), c.shown);
  }
}

}  // namespace
}  // namespace kx::search
