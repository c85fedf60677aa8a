#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kx::platform {
namespace {

TEST(Cp437, GlyphsTheScreensUse) {
  struct Row {
    uint8_t code;
    char32_t glyph;
  };
  for (const Row& r : {
           Row{0, U' '},      Row{1, U'\u263A'}, Row{2, U'\u263B'}, Row{3, U'\u2665'}, Row{7, U'\u2022'},
           Row{13, U'\u266A'}, Row{16, U'\u25BA'}, Row{24, U'\u2191'}, Row{27, U'\u2190'}, Row{31, U'\u25BC'},
           Row{65, U'A'},     Row{127, U'\u2302'}, Row{130, U'\u00E9'}, Row{176, U'\u2591'}, Row{177, U'\u2592'},
           Row{178, U'\u2593'}, Row{179, U'\u2502'}, Row{186, U'\u2551'}, Row{187, U'\u2557'}, Row{188, U'\u255D'},
           Row{191, U'\u2510'}, Row{192, U'\u2514'}, Row{196, U'\u2500'}, Row{200, U'\u255A'}, Row{201, U'\u2554'},
           Row{205, U'\u2550'}, Row{217, U'\u2518'}, Row{218, U'\u250C'}, Row{219, U'\u2588'}, Row{220, U'\u2584'},
           Row{223, U'\u2580'}, Row{241, U'\u00B1'}, Row{251, U'\u221A'}, Row{254, U'\u25A0'}, Row{255, U'\u00A0'},
       }) {
    EXPECT_EQ(cp437_to_unicode(r.code), r.glyph) << int(r.code);
  }
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> seen;
  for (int c = 1; c < 256; ++c) {
    const char32_t g = cp437_to_unicode(static_cast<uint8_t>(c));
    EXPECT_TRUE(seen.insert(g).second) << "code " << c << " shares its glyph";
    EXPECT_EQ(unicode_to_cp437(g), c);
  }
  EXPECT_EQ(unicode_to_cp437(U' '), 32);
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);  // euro sign: not on the page
  EXPECT_EQ(unicode_to_cp437(0x110000), -1);
}

TEST(Cp437, Utf8RoundTrip) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = cp437_to_utf8(all);
  EXPECT_EQ(utf8_to_cp437(utf8), all);
  EXPECT_EQ(cp437_to_utf8("\xdc\xdf\xdb\xf1\xfb"), "\u2584\u2580\u2588\u00B1\u221A");
}

TEST(Cp437, BadUtf8BecomesQuestionMarks) {
  EXPECT_EQ(utf8_to_cp437("a\xff" "b"), "a?b");
  EXPECT_EQ(utf8_to_cp437("a\xc3"), "a?");            // cut short at the end
  EXPECT_EQ(utf8_to_cp437("\xc3(x"), "?(x");          // bad continuation byte
  EXPECT_EQ(utf8_to_cp437("\xe2\x82\xac"), "?");      // not on the page
}

TEST(Cp437, AppendUtf8Lengths) {
  for (auto [cp, len] : {std::pair{U'A', 1}, {U'\u00E9', 2}, {U'\u2588', 3}, {U'\U0001F600', 4}}) {
    std::string s;
    append_utf8(s, cp);
    EXPECT_EQ(s.size(), static_cast<size_t>(len));
  }
}

}  // namespace
}  // namespace kx::platform
