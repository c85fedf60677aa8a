/*
 * Feeds help source text to the parser and checks either the topics and bytes that come out or the
 * error it reports. A successful parse fills a HelpSource; compile_help_source turns that into the
 * bytes of a help file, and the first test loads those bytes with the runtime's HelpFile, so
 * writer and reader are checked against each other. The encoding is passed to the parser as well
 * as to the compiler, because some directives depend on it. Failures come back as false plus a
 * SourceError holding file, line and message.
 */
#include "help/help_source.h"

#include <gtest/gtest.h>

namespace kx::help {
namespace {

TEST(HelpSource, CompilesAndReadsBack) {
  // The order of numbers differs between directives: size takes width then height, at takes row
  // then column. So "size 10 4" with "at 3 5" gives a window of 4 rows by 10 columns whose top
  // left corner is at row 3, column 5.
  const char* text = R"(# a comment
topic page1
size 10 4
at 3 5
colour 17
fill
colour 1E
frame single
rule 3 double
text 2 2 "Hi {4F}X{-}ü"
centre 3 "ab"
hotspot 2 2 2 h NEXT
hotspot 2 5 1 " " "" highlight 4F
hotspot 3 5 2 Q RETURN bright blink
end

topic NEXT
size 3 2
anchored
body 1 1
{70}a{-}b
.
transparent 2 1 1 3 keep swap
reverse 1 1 1 1
link PAGE1
end
)";
  HelpSource source;
  SourceError error;
  // ASSERT rather than EXPECT: the steps below work on the result of this one, so going on after a
  // failure would only add misleading errors.
  ASSERT_TRUE(parse_help_source(text, "t.help", Encoding::kPlanar, source, error)) << error.text();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(compile_help_source(source, Encoding::kPlanar, bytes, error)) << error.text();

  HelpFile help;
  ASSERT_TRUE(help.load_index_from_memory(bytes));
  auto page = help.read_topic(*help.find("PAGE1"));
  ASSERT_TRUE(page.has_value());
  // A topic placed with "at" is fixed and carries its own row and column; NEXT, which uses
  // "anchored", must report the opposite.
  EXPECT_TRUE(page->header.fixed());
  EXPECT_EQ(page->header.row(), 3);
  EXPECT_EQ(page->header.col, 5);
  auto image = build_cells(*page, help.encoding(), platform::Screen{}, 3, 5, 0);
  using C = platform::Cell;
  // Cells are numbered from 1, row first, so the opposite corner of this window is (4, 10). The
  // attribute is 1E because the second colour line comes before the frame.
  EXPECT_EQ(image.at(1, 1), (C{0xDA, 0x1E}));   // single frame corner
  EXPECT_EQ(image.at(4, 10), (C{0xD9, 0x1E}));
  EXPECT_EQ(image.at(3, 1), (C{0xC6, 0x1E}));   // double rule joined to a single side
  EXPECT_EQ(image.at(3, 10), (C{0xB5, 0x1E}));
  EXPECT_EQ(image.at(2, 2), (C{'H', 0x1E}));
  EXPECT_EQ(image.at(2, 5), (C{'X', 0x4F}));    // {4F}
  EXPECT_EQ(image.at(2, 6), (C{0x81, 0x1E}));   // {-} back to the colour; ü in code page 437
  // Two characters in 10 columns leave 8 over, 4 on each side, so the text starts in column 5.
  EXPECT_EQ(image.at(3, 5), (C{'a', 0x1E}));    // "ab" centred in 10 columns
  ASSERT_EQ(page->hot_spots.size(), 3u);
  EXPECT_EQ(page->hot_spots[0].key, 'h');       // stored as written
  // Topic names are stored padded with blanks to 8 characters, so a comparison has to include the
  // padding.
  EXPECT_EQ(page->hot_spots[0].target, "NEXT    ");
  EXPECT_EQ(page->hot_spots[0].highlight_mode, 0x02);  // swap by default
  EXPECT_EQ(page->hot_spots[1].key, ' ');
  EXPECT_EQ(page->hot_spots[1].target, "        ");
  EXPECT_EQ(page->hot_spots[1].highlight_mode, 0x01);
  EXPECT_EQ(page->hot_spots[1].highlight_attr, 0x4F);
  // Naming a mode replaces the default: the 0x02 of the first hot spot is absent here.
  EXPECT_EQ(page->hot_spots[2].highlight_mode, 0x0C);

  // Lookup ignores case: the source says NEXT here, and page1 was found as PAGE1 above.
  auto next = help.read_topic(*help.find("next"));
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(next->header.fixed());
  EXPECT_EQ(next->continuation, "PAGE1   ");
  // One flag byte for each cell, row by row, 3 x 2 = 6 in all. "reverse 1 1 1 1" marks just the
  // first cell with 0x02; "transparent 2 1 1 3" covers row 2 from column 1, one row high and three
  // wide, which is the last three bytes.
  const std::vector<uint8_t> flags{0x02, 0, 0, 0x62, 0x62, 0x62};
  EXPECT_EQ(std::vector<uint8_t>(next->block2.begin(), next->block2.begin() + 6), flags);
  EXPECT_EQ(next->block1[0], 'a');
  // The planar block holds all characters first, then all attributes. With 6 cells the attributes
  // start at index 6: 70 for the "a", then 07 for the "b", where {-} has gone back to the colour
  // in force.
  EXPECT_EQ(next->block1[6], 0x70);
  EXPECT_EQ(next->block1[7], 0x07);
}

TEST(HelpSource, ReverseBitFollowsTheEncoding) {
  const char* text = "topic R\nsize 2 1\nat 1 1\nreverse 1 2 1 1\nend\n";
  // The same directive must set a different bit in each encoding. Row 1, column 2 of a 2 x 1
  // window is the second flag byte, so the first stays 0.
  for (auto [enc, bit] : {std::pair{Encoding::kPlanar, 0x02}, std::pair{Encoding::kPaired, 0x40}}) {
    HelpSource source;
    SourceError error;
    ASSERT_TRUE(parse_help_source(text, "r.help", enc, source, error)) << error.text();
    EXPECT_EQ(source.topics[0].flags, (std::vector<uint8_t>{0, static_cast<uint8_t>(bit)}));
  }
}

TEST(HelpSource, ErrorsNameTheirLine) {
  struct {
    const char* what;
    std::string text;
    // Counted from 1. A fault seen only at the end of the text is put on the line that opened the
    // construct: a missing end gives the topic line, an open body the body line.
    int line;
    const char* message_part;
  } cases[] = {
      {"unknown directive", "topic A\nsize 2 2\nat 1 1\nwobble\nend\n", 4, "unknown directive"},
      {"drawing before size", "topic A\ntext 1 1 \"x\"\n", 2, "size"},
      {"size too wide", "topic A\nsize 81 2\n", 2, "outside 1-80"},
      {"text past the edge", "topic A\nsize 4 1\nat 1 1\ntext 1 2 \"abcd\"\nend\n", 4, "runs past"},
      {"no placement", "topic A\nsize 4 1\nend\n", 3, "placement"},
      {"missing end", "topic A\nsize 4 1\nat 1 1\n", 1, "end"},
      {"outside a topic", "size 4 1\n", 1, "outside a topic"},
      {"name too long", "topic ABCDEFGHI\n", 1, "longer than 8"},
      {"duplicate topic", "topic A\nsize 1 1\nat 1 1\nend\ntopic a\n", 5, "already defined at x.help:1"},
      {"not in code page 437", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"€\"\nend\n", 4, "U+20AC"},
      {"overlong A", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"\xC1\x81\"\nend\n", 4, "not UTF-8"},
      {"overlong NUL", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"\xC0\x80\"\nend\n", 4, "not UTF-8"},
      {"overlong slash", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"\xE0\x80\xAF\"\nend\n", 4, "not UTF-8"},
      {"surrogate", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"\xED\xA0\x80\"\nend\n", 4, "not UTF-8"},
      {"above U+10FFFF", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"\xF4\x90\x80\x80\"\nend\n", 4, "not UTF-8"},
      {"bad colour", "topic A\nsize 4 1\ncolour 1G\n", 3, "hex"},
      {"bad markup", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"{1F\"\nend\n", 4, "without"},
      {"link and hot spots", "topic A\nsize 4 1\nat 1 1\nlink B\nhotspot 1 1 1 X B\nend\n", 5, "either"},
      {"hot spot past the edge", "topic A\nsize 4 1\nat 1 1\nhotspot 1 3 3 X B\nend\n", 4, "right edge"},
      {"two-letter key", "topic A\nsize 4 1\nat 1 1\nhotspot 1 1 1 XY B\nend\n", 4, "one character"},
      {"body past the last row", "topic A\nsize 4 1\nat 1 1\nbody 1 1\nab\ncd\n.\nend\n", 6, "last row"},
      {"body not closed", "topic A\nsize 4 2\nat 1 1\nbody 1 1\nab\n", 4, "not ended"},
      {"unterminated quote", "topic A\nsize 4 1\nat 1 1\ntext 1 1 \"ab\nend\n", 4, "unterminated"},
      {"frame too small", "topic A\nsize 4 1\nat 1 1\nframe single\nend\n", 4, "at least 2"},
      {"rectangle outside", "topic A\nsize 4 2\nat 1 1\nfill 2 2 2 2\nend\n", 4, "outside the window"},
  };
  for (const auto& c : cases) {
    HelpSource source;
    SourceError error;
    EXPECT_FALSE(parse_help_source(c.text, "x.help", Encoding::kPlanar, source, error)) << c.what;
    EXPECT_EQ(error.line, c.line) << c.what << ": " << error.text();
    EXPECT_NE(error.message.find(c.message_part), std::string::npos) << c.what << ": " << error.text();
    // Topic A has already begun in most of these texts, yet a failed parse must not leave a
    // partial topic behind.
    EXPECT_TRUE(source.topics.empty()) << c.what;
  }
}

// A line with two faults tells one of them, always the same one (the later number of a pair
// is read first); the whole text is the compiler's.
TEST(HelpSource, ALineWithTwoFaultsTellsTheSameOne) {
  const std::string head = "topic A\nsize 4 2\nat 1 1\n";
  struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"topic A\nsize 81 26\n", "x.help:2: height 26 is outside 1-25"},
      {"topic A\nsize x y\n", "x.help:2: height must be a number, not \"y\""},
      {"topic A\nsize 4 2\nat 26 81\n", "x.help:3: column 81 is outside 1-80"},
      {head + "text 9 9 \"x\"\n", "x.help:4: column 9 is outside 1-4"},
      {head + "frame triple 9 9 9 9\n", "x.help:4: line style must be single or double, not \"triple\""},
      {head + "rule 9 triple\n", "x.help:4: line style must be single or double, not \"triple\""},
      {head + "body 9 9\n", "x.help:4: row 9 is outside 1-2"},
      {head + "fill 9 9 9 9 \"ab\"\n", "x.help:4: fill takes one character"},
      {head + "hotspot 9 9 9 XY \"a b\" wobble\n", "x.help:4: row 9 is outside 1-2"},
      {head + "hotspot 1 1 1 XY \"a b\"\n",
       "x.help:4: hot key must be one character (\" \" for the first letter of the text)"},
      {head + "transparent 1 1 9 9 wobble\n", "x.help:4: height 9 is outside 1-2"},
      {head + "centre 1 \"{zz}abcde\"\n", "x.help:4: colour \"zz\" must be two hex digits"},
  };
  for (const auto& c : cases) {
    HelpSource source;
    SourceError error;
    EXPECT_FALSE(parse_help_source(c.text, "x.help", Encoding::kPlanar, source, error)) << c.text;
    EXPECT_EQ(error.text(), c.error) << c.text;
  }
}

TEST(HelpSource, TransparentNeedsThePlanarEncoding) {
  HelpSource source;
  SourceError error;
  // The flag bytes are not the issue, since reverse parses in both encodings; transparent is
  // refused by the parser itself, on the directive's own line.
  EXPECT_FALSE(parse_help_source("topic A\nsize 2 1\nat 1 1\ntransparent 1 1 1 2\nend\n", "p.help", Encoding::kPaired,
                                 source, error));
  EXPECT_EQ(error.line, 4);
}

TEST(HelpSource, WriterLimitsReportTheTopicLine) {
  // A full screen of distinct FF cells cannot be stored in the paired encoding.
  std::string text = "# first line\ntopic BIG\nsize 80 25\nat 1 1\nbody 1 1\n";
  for (int r = 0; r < 25; ++r) {
    // 80 is a multiple of 16, so each row starts again at background 0 and every cell differs in
    // attribute from the one beside it. U+00A0 is character FF in code page 437.
    for (int c = 0; c < 80; ++c) text += "{" + std::string(1, "0123456789ABCDEF"[(r * 80 + c) % 16]) + "0}\u00A0";
    text += "\n";
  }
  text += ".\nend\n";
  HelpSource source;
  SourceError error;
  // The text itself is valid; the limit shows only when the topic is compiled.
  ASSERT_TRUE(parse_help_source(text, "big.help", Encoding::kPaired, source, error)) << error.text();
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(compile_help_source(source, Encoding::kPaired, bytes, error));
  EXPECT_EQ(error.line, 2);
  EXPECT_TRUE(bytes.empty());
}

TEST(HelpSource, FailedParseLeavesEarlierTopics) {
  HelpSource source;
  SourceError error;
  ASSERT_TRUE(parse_help_source("topic A\nsize 1 1\nat 1 1\nend\n", "a.help", Encoding::kPlanar, source, error));
  // Topic B is complete before the duplicate A is met, but it is dropped too: a file is added
  // whole or not at all, and the A from a.help stays.
  EXPECT_FALSE(parse_help_source("topic B\nsize 1 1\nat 1 1\nend\ntopic A\n", "b.help", Encoding::kPlanar, source,
                                 error));
  EXPECT_EQ(error.file, "b.help");
  EXPECT_EQ(source.topics.size(), 1u);
}

}  // namespace
}  // namespace kx::help
