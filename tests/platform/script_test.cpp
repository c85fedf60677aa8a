#include "platform/script.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace kx::platform {
namespace {

ScriptStep T(int key) { return {ScriptStep::kType, key, {}}; }
ScriptStep W(int ms) { return {ScriptStep::kWait, ms, {}}; }
ScriptStep A(int key) { return {ScriptStep::kAhead, key, {}}; }
ScriptStep S(std::string label = {}) { return {ScriptStep::kSnap, 0, std::move(label)}; }

std::string show(const std::vector<ScriptStep>& steps) {
  std::string out;
  for (const auto& s : steps) {
    static const char* kNames[] = {"type", "wait", "ahead", "snap"};
    out += std::string(kNames[s.kind]) + "(" + std::to_string(s.value) + (s.label.empty() ? "" : "," + s.label) + ") ";
  }
  return out;
}

struct GoodCase {
  std::string script;
  std::vector<ScriptStep> steps;
};

TEST(Script, ParsesKeysStringsWaitsAheadAndSnapshots) {
  const GoodCase cases[] = {
      {"", {}},
      {"  # only a comment\n\n", {}},
      {"Enter", {T(key::kEnter)}},
      {"esc ENTER Shift+Tab shift+tab", {T(key::kEsc), T(key::kEnter), T(key::kShiftTab), T(key::kShiftTab)}},
      {"Home End Up Down Left Right PgUp PgDn Ins Del Backspace Tab",
       {T(key::kHome), T(key::kEnd), T(key::kUp), T(key::kDown), T(key::kLeft), T(key::kRight), T(key::kPgUp),
        T(key::kPgDn), T(key::kIns), T(key::kDel), T(key::kBackspace), T(key::kTab)}},
      {"Ctrl+PgUp Ctrl+PgDn Ctrl+Left Ctrl+Right Ctrl+Home Ctrl+End Ctrl+Enter Ctrl+Esc",
       {T(key::kCtrlPgUp), T(key::kCtrlPgDn), T(key::kCtrlLeft), T(key::kCtrlRight), T(key::kCtrlHome),
        T(key::kCtrlEnd), T(key::kCtrlEnter), T(key::kCtrlEsc)}},
      {"Ctrl+A Ctrl+q Ctrl+Z Ctrl+\\", {T(1), T(17), T(26), T(key::kCtrlBackslash)}},
      {"F1 F2 F12 Shift+F1 Shift+F12",
       {T(key::kF1), T(key::kF2), T(key::f(12)), T(key::kShiftF1), T(key::shift_f(12))}},
      {"Grey+ Grey- Grey* Space", {T(key::kGreyPlus), T(key::kGreyMinus), T(key::kGreyStar), T(' ')}},
      {"\"AC\"", {T('A'), T('C')}},
      {"\"\"", {}},
      {"\"a b\"", {T('a'), T(' '), T('b')}},
      {R"("say \"hi\" \\")", {T('s'), T('a'), T('y'), T(' '), T('"'), T('h'), T('i'), T('"'), T(' '), T('\\')}},
      {"\"# not a comment\"", {T('#'), T(' '), T('n'), T('o'), T('t'), T(' '), T('a'), T(' '), T('c'), T('o'),
                               T('m'), T('m'), T('e'), T('n'), T('t')}},
      // UTF-8 in the script, code page 437 when typed: ± 241, é 130, ü 129, block 219.
      {"\"\xC2\xB1" "5\" \"\xC3\xA9\xC3\xBC\xE2\x96\x88\"", {T(241), T('5'), T(130), T(129), T(219)}},
      {"wait 2600 Esc", {W(2600), T(key::kEsc)}},
      {"WAIT 0 Enter", {W(0), T(key::kEnter)}},
      {"ahead Esc ahead \"ok\" Enter", {A(key::kEsc), A('o'), A('k'), T(key::kEnter)}},
      {"snap snap:menu snap:\"Main menu\" SNAP:x", {S(), S("menu"), S("Main menu"), S("x")}},
      {"snap:\"a \\\"b\\\"\"", {S("a \"b\"")}},
      {"snap:\"\xC3\x9C" "bersicht\"", {S("\xC3\x9C" "bersicht")}},
      // Several tokens a line, comments, CR LF line ends, a string touching a key.
      {"Enter # go on\r\n\"12\"Enter\twait 50 # pause\n  snap # see\n",
       {T(key::kEnter), T('1'), T('2'), T(key::kEnter), W(50), S()}},
      {"Enter#comment right after a key", {T(key::kEnter)}},
      {"'y' 'N'", {T('y'), T('N')}},
      // The quote and the hash sign as single keys; a quoted character is a token of its own.
      {"'\"' '#' '''", {T('"'), T('#'), T('\'')}},
      {"'#'Enter \"x\"'\"'", {T('#'), T(key::kEnter), T('x'), T('"')}},
      {"# \xC3\xA9t\xC3\xA9 in a comment\nEnter", {T(key::kEnter)}},
  };
  for (const auto& c : cases) {
    ParsedScript p = parse_script(c.script);
    ASSERT_TRUE(p.ok()) << c.script << ": " << p.error->describe();
    EXPECT_EQ(p.steps, c.steps) << c.script << "\n got " << show(p.steps) << "\nwant " << show(c.steps);
  }
}

struct BadCase {
  std::string script;
  int line;
  int column;
  std::string token;
};

TEST(Script, FaultsGiveLineColumnAndToken) {
  const BadCase cases[] = {
      {"Entr", 1, 1, "Entr"},
      {"Enter Esc\n  F13", 2, 3, "F13"},
      {"a", 1, 1, "a"},                      // a character is typed as a string
      {"Ctrl+1", 1, 1, "Ctrl+1"},
      {"Enter \"abc", 1, 7, "\"abc"},        // no closing quote
      {"\"ab\ncd\"", 1, 1, "\"ab"},          // a string does not run over a line end
      {"\"a\\nb\"", 1, 3, "\\n"},            // unknown escape
      {"\"ab\\", 1, 1, "\"ab\\"},
      {"\"\xE2\x82\xAC\"", 1, 2, "\xE2\x82\xAC"},  // the euro sign is not in code page 437
      {"\"x\xE2\x98\xBA\"", 1, 3, "\xE2\x98\xBA"},  // the glyph of code 1: a control key
      {"\"\t\"", 1, 2, "\t"},
      {"\"\xC3\"", 1, 2, "\xC3"},            // not UTF-8
      {"\"\xC1\x81\"", 1, 2, "\xC1"},        // overlong
      {"\"\xC0\x80\"", 1, 2, "\xC0"},        // an overlong NUL
      {"\"a\xE0\x80\xAF\"", 1, 3, "\xE0"},   // an overlong slash
      {"\"\xF0\x80\x83\xA9\"", 1, 2, "\xF0"},  // an overlong e acute
      {"\"\xED\xA0\x80\"", 1, 2, "\xED"},    // a surrogate
      {"\"\xF4\x90\x80\x80\"", 1, 2, "\xF4"},  // above U+10FFFF
      {"F99999999999", 1, 1, "F99999999999"},
      {"Enter Ctrl+F4294967297", 1, 7, "Ctrl+F4294967297"},
      {"\"\xC3\xA9\xC3\xA9\xE2\x82\xAC\"", 1, 4, "\xE2\x82\xAC"},  // columns count characters
      {"wait", 1, 1, "wait"},
      {"wait Enter", 1, 6, "Enter"},
      {"wait -5", 1, 6, "-5"},
      {"wait 1.5", 1, 6, "1.5"},
      {"wait 86400001", 1, 6, "86400001"},
      {"wait 99999999999999999999", 1, 6, "99999999999999999999"},
      {"wait \"100\"", 1, 1, "wait"},
      {"wait snap", 1, 1, "wait"},
      {"ahead", 1, 1, "ahead"},
      {"x ahead wait 5", 1, 1, "x"},
      {"Esc ahead wait 5", 1, 5, "ahead"},
      {"ahead Entr", 1, 7, "Entr"},
      {"snap:", 1, 1, "snap:"},
      {"snap:\"\"", 1, 1, "snap:\"\""},
      {"snap:\"open", 1, 6, "\"open"},
      {"# fine\n\n   \xC3\xA9t\xC3\xA9", 3, 4, "\xC3\xA9t\xC3\xA9"},
      // Bytes that are not UTF-8 are refused everywhere, labels and comments too.
      {"Entr\xC3 Esc", 1, 5, "\xC3"},
      {"snap:ab\xFF", 1, 8, "\xFF"},
      {"Enter # caf\xE9\n", 1, 12, "\xE9"},
      // Control characters in a label or a string.
      {"snap:a\x1B[2J", 1, 1, "snap:a\x1B[2J"},
      {"snap:\"a\x1B[2J\"", 1, 8, "\x1B"},
      {"snap:\"a\tb\"", 1, 8, "\t"},
      {"\"a\x01\"", 1, 3, "\x01"},
      {"'\"'x", 1, 4, "x"},
      {"''", 1, 1, "''"},
      {"' '", 1, 1, "'"},
  };
  for (const auto& c : cases) {
    ParsedScript p = parse_script(c.script);
    ASSERT_FALSE(p.ok()) << c.script;
    EXPECT_TRUE(p.steps.empty()) << c.script;
    EXPECT_EQ(p.error->line, c.line) << c.script;
    EXPECT_EQ(p.error->column, c.column) << c.script;
    EXPECT_EQ(p.error->token, c.token) << c.script;
    EXPECT_FALSE(p.error->message.empty()) << c.script;
  }
}

TEST(Script, DescribeNamesThePlaceAndTheToken) {
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {"Enter\n  Entr", "line 2, column 3: unknown key \"Entr\""},
      // At most 40 characters of the token.
      {std::string(100000, 'x'), "line 1, column 1: unknown key \"" + std::string(40, 'x') + "...\""},
      {std::string(40, 'x'), "line 1, column 1: unknown key \"" + std::string(40, 'x') + "\""},
      {"\"" + std::string(30, 'a') + "\xC3\xA9\xE2\x82\xAC\"",
       "line 1, column 33: this character is not in code page 437 \"\xE2\x82\xAC\""},
      // A NUL or a control character shows as an escape, so the message is whole and printable.
      {std::string("Ent\0r Esc", 9), "line 1, column 1: unknown key \"Ent\\x00r\""},
      {"\x1B[2J", "line 1, column 1: unknown key \"\\x1B[2J\""},
      {"\"\xC3\"", "line 1, column 2: the script is not valid UTF-8 here \"\\xC3\""},
      {"\"a\tb\"", "line 1, column 3: a tab cannot be typed in a string; write Tab outside the string \"\\x09\""},
  };
  for (const auto& c : cases) {
    ParsedScript p = parse_script(c.script);
    ASSERT_FALSE(p.ok()) << c.message;
    EXPECT_EQ(p.error->describe(), c.message);
  }
}

// 30 days of pauses at most: a clear fault at the wait that goes past them.
TEST(Script, PausesAddUpTo30DaysAtMost) {
  std::string script;
  for (int i = 0; i < 30; ++i) script += "wait 86400000\n";
  ParsedScript p = parse_script(script + "wait 0 Enter");
  ASSERT_TRUE(p.ok()) << p.error->describe();
  EXPECT_EQ(p.steps.size(), 32u);

  p = parse_script(script + "Enter wait 1");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error->describe(),
            "line 31, column 12: the script's pauses add up to more than 30 days (2592000000 ms) \"1\"");
}

TEST(Script, NothingIsAppliedWhenTheScriptHasAFault) {
  HeadlessBackend b;
  auto error = load_script("Enter \"AC\" wait 100 snap\nbogus", b);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->line, 2);
  EXPECT_TRUE(b.script_done());
  EXPECT_THROW(b.read_key(-1), ScriptExhausted);
  EXPECT_TRUE(b.snapshots().empty());
}

TEST(Script, DrivesTheBackendAsAPersonTypes) {
  HeadlessBackend b;
  auto error = load_script(R"(
      ahead "zz"            # typed while the program was loading
      snap:start
      "A" Enter
      wait 2600 snap:later  # the person reads the page
      Esc
  )",
                           b);
  ASSERT_FALSE(error.has_value()) << error->describe();

  // The loading keys are in the buffer and can be discarded; the snapshot waits for the
  // program to read the first typed key.
  int dropped = 0;
  while (b.key_waiting()) {
    b.read_key(0);
    ++dropped;
  }
  EXPECT_EQ(dropped, 2);
  EXPECT_TRUE(b.snapshots().empty());

  EXPECT_EQ(b.read_key(-1), 'A');
  ASSERT_EQ(b.snapshots().size(), 1u);
  EXPECT_EQ(b.snapshots()[0].label, "start");
  EXPECT_EQ(b.read_key(-1), key::kEnter);
  uint64_t asked = b.now_ms();
  EXPECT_EQ(b.read_key(-1), key::kEsc);
  EXPECT_EQ(b.now_ms() - asked, 2600u);
  ASSERT_EQ(b.snapshots().size(), 2u);
  EXPECT_EQ(b.snapshots()[1].label, "later");
  EXPECT_TRUE(b.script_done());
}

}  // namespace
}  // namespace kx::platform
