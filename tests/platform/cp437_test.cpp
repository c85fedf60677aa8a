/*
 * Checks the conversion between code page 437 bytes and Unicode, for single characters and for
 * UTF-8 text, in both directions. Fixed samples pin the glyph table, round trips over the codes
 * show that nothing is lost, and malformed input shows where the decoder stops and how much it
 * skips. The decoder is tried in two forms, one that classifies the start of a string and one that
 * walks a text by an index, and the two must agree. The tests share no state.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kx::platform {
namespace {

// Codes below 32 are expected as pictures, not control characters. Code 0 shows as a space, while
// 255 is the no-break space and so stays distinct from 32.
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
  // Starts at 1 because codes 0 and 32 both give a space, and the way back can name only one of
  // them: 32.
  for (int c = 1; c < 256; ++c) {
    const char32_t g = cp437_to_unicode(static_cast<uint8_t>(c));
    EXPECT_TRUE(seen.insert(g).second) << "code " << c << " shares its glyph";
    EXPECT_EQ(unicode_to_cp437(g), c);
  }
  EXPECT_EQ(unicode_to_cp437(U' '), 32);
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);  // euro sign: not on the page
  // One past U+10FFFF, the last code point, so the lookup must cope with values outside Unicode.
  EXPECT_EQ(unicode_to_cp437(0x110000), -1);
}

TEST(Cp437, Utf8RoundTrip) {
  std::string all;
  // Code 0 is left out, as it would become a space and return as 32.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = cp437_to_utf8(all);
  EXPECT_EQ(utf8_to_cp437(utf8), all);
  // A round trip would also pass with two glyphs swapped in both directions; spelled-out
  // characters would not.
  EXPECT_EQ(cp437_to_utf8("\xdc\xdf\xdb\xf1\xfb"), "\u2584\u2580\u2588\u00B1\u221A");
}

TEST(Cp437, BadUtf8BecomesQuestionMarks) {
  // The literal is split because a hex escape takes every hex digit after it, and 'b' is one.
  EXPECT_EQ(utf8_to_cp437("a\xff" "b"), "a?b");
  EXPECT_EQ(utf8_to_cp437("a\xc3"), "a?");            // cut short at the end
  EXPECT_EQ(utf8_to_cp437("\xc3(x"), "?(x");          // bad continuation byte
  // A well-formed character that the page lacks gives one question mark, not one for each of its
  // three bytes.
  EXPECT_EQ(utf8_to_cp437("\xe2\x82\xac"), "?");      // not on the page
}

TEST(Cp437, DecodesOnlyUtf8) {
  struct Case {
    const char* what;
    // A plain literal would end at its first NUL, so the NUL row builds its string by length.
    std::string bytes;
    // Incomplete means that further bytes could still finish the character; invalid means that
    // none could.
    Utf8Char::Status status;
    char32_t cp;    // when kOk
    size_t length;  // the bytes used, skipped or held
  };
  // The good rows sit at the edges of each length and of the surrogate gap. For bad ones the
  // length covers the lead and the continuation bytes that were still acceptable: E2 82 followed
  // by '(' skips 2 and keeps the '(', while E0 80 skips only 1, because 80 is already out of range
  // after E0.
  const Case cases[] = {
      {"ASCII", "A", Utf8Char::kOk, U'A', 1},
      {"NUL byte", std::string(1, '\0'), Utf8Char::kOk, 0, 1},
      {"smallest two-byte", "\xc2\x80", Utf8Char::kOk, 0x80, 2},
      {"largest two-byte", "\xdf\xbf", Utf8Char::kOk, 0x7FF, 2},
      {"smallest three-byte", "\xe0\xa0\x80", Utf8Char::kOk, 0x800, 3},
      {"last before the surrogates", "\xed\x9f\xbf", Utf8Char::kOk, 0xD7FF, 3},
      {"first after the surrogates", "\xee\x80\x80", Utf8Char::kOk, 0xE000, 3},
      {"smallest four-byte", "\xf0\x90\x80\x80", Utf8Char::kOk, 0x10000, 4},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", Utf8Char::kOk, 0x10FFFF, 4},
      {"overlong NUL", "\xc0\x80", Utf8Char::kInvalid, 0, 1},
      {"overlong A", "\xc1\x81", Utf8Char::kInvalid, 0, 1},
      {"overlong slash, three bytes", "\xe0\x80\xaf", Utf8Char::kInvalid, 0, 1},
      {"overlong slash, four bytes", "\xf0\x80\x80\xaf", Utf8Char::kInvalid, 0, 1},
      {"overlong U+FFFF", "\xf0\x8f\xbf\xbf", Utf8Char::kInvalid, 0, 1},
      {"first surrogate", "\xed\xa0\x80", Utf8Char::kInvalid, 0, 1},
      {"last surrogate", "\xed\xbf\xbf", Utf8Char::kInvalid, 0, 1},
      {"U+110000", "\xf4\x90\x80\x80", Utf8Char::kInvalid, 0, 1},
      {"lead F5", "\xf5\x80\x80\x80", Utf8Char::kInvalid, 0, 1},
      {"lead FF", "\xff", Utf8Char::kInvalid, 0, 1},
      {"lone continuation", "\x80", Utf8Char::kInvalid, 0, 1},
      {"broken third byte", "\xe2\x82(", Utf8Char::kInvalid, 0, 2},
      {"broken fourth byte", "\xf0\x9f\x98" "A", Utf8Char::kInvalid, 0, 3},
      {"nothing", "", Utf8Char::kIncomplete, 0, 0},
      {"cut after the lead", "\xe2", Utf8Char::kIncomplete, 0, 1},
      {"cut after two of four", "\xf0\x9f", Utf8Char::kIncomplete, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Utf8Char got = decode_utf8_char(c.bytes);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.length, c.length);
    if (c.status == Utf8Char::kOk) {
      EXPECT_EQ(got.cp, c.cp);
    }
    // The text decoder agrees, and always moves on.
    size_t i = 0;
    bool ok = true;
    // With no bytes there is nothing to step over, so the check below that the index moves cannot
    // apply.
    if (c.bytes.empty()) continue;
    const char32_t cp = decode_utf8(c.bytes, i, ok);
    EXPECT_EQ(ok, c.status == Utf8Char::kOk);
    if (ok) {
      EXPECT_EQ(cp, c.cp);
    }
    // A caller looping over a text would not finish if a bad byte left the index where it was.
    EXPECT_GE(i, 1u);
    // At the end of a text a cut character can no longer be completed, so it counts as bad and all
    // its bytes go at once: F0 9F moves the index to 2.
    EXPECT_EQ(i, c.status == Utf8Char::kIncomplete ? c.bytes.size() : c.length);
  }
  // Overlong forms never come out as the character they spell: each byte is a broken piece.
  EXPECT_EQ(utf8_to_cp437("\xc1\x81" "b\xe0\x80\xaf"), "??b???");
}

TEST(Cp437, AppendUtf8Lengths) {
  // One sample for each encoded length. The first entry names the pair type, which the braced ones
  // after it need.
  for (auto [cp, len] : {std::pair{U'A', 1}, {U'\u00E9', 2}, {U'\u2588', 3}, {U'\U0001F600', 4}}) {
    std::string s;
    append_utf8(s, cp);
    EXPECT_EQ(s.size(), static_cast<size_t>(len));
  }
}

// The converter's table against the glyphs one by one: every code, alone and in a run of
// all 256, appended after text already there.
TEST(Cp437, AppendedTextIsEachCodesGlyph) {
  std::string all_codes, expected = "kept:";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // Built by count, so that code 0 gives a string of one byte and not an empty one.
    const std::string code(1, static_cast<char>(c));
    std::string glyph;
    // The expected text takes the single-character route, glyph lookup and then encoding, to check
    // the text converter against it.
    append_utf8(glyph, cp437_to_unicode(static_cast<uint8_t>(c)));
    EXPECT_EQ(cp437_to_utf8(code), glyph);
    all_codes += code;
    expected += glyph;
  }
  std::string out = "kept:";
  append_cp437_as_utf8(out, all_codes);
  EXPECT_EQ(out, expected);
  // Appending nothing must leave the earlier text as it was.
  append_cp437_as_utf8(out, "");
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace kx::platform
