/*
 * Feeds terminal input bytes to a KeyDecoder, with times picked by hand, and compares the key
 * codes that come out. Time is only a number passed to feed(), expire() and wait_ms(), so timeouts
 * are tested without sleeping. The tables run through check_rows(), which replays each row with
 * the bytes cut into reads in different ways; the other tests drive a decoder directly to pin down
 * timeouts, dropped input and the bytes kept with a key. The usual order is feed(), then expire()
 * at a late time to settle whatever is half received, then drain().
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace kx::platform {
namespace {

using Keys = std::vector<int>;

// Has to lie beyond the last feed time plus the timeout. The latest feed before an expire(kLate)
// is at 500, so there is plenty of room.
constexpr uint64_t kLate = 10'000;  // long after any Esc timeout

struct Row {
  const char* what;
  // A plain literal converts only up to its first NUL, so the NUL row builds its string by count.
  // Literals such as "\x1b" "a" are written in two pieces because a hex escape takes in every hex
  // digit that follows it.
  std::string bytes;
  // Expected codes in order of arrival; an empty list means the bytes must be swallowed without
  // giving a key.
  Keys keys;
};

// Empties the queue but leaves any half-received sequence in the decoder, so a test can drain,
// feed the rest and drain again.
Keys drain(KeyDecoder& d) {
  Keys out;
  while (d.has_key()) out.push_back(d.take_key());
  return out;
}

// The timeout of 30 must stay above 20, the time at which check_rows() feeds the second part of a
// split row.
KeyDecoder make(bool linux_console) { return KeyDecoder(KeyDecoder::Options{linux_console, 30}); }

// The row's bytes fed in one read, byte by byte, and in two reads split at every offset
// (the second part arriving within the Esc timeout) must all give the same keys.
void check_rows(const std::vector<Row>& rows, bool linux_console) {
  for (const Row& row : rows) {
    // Adds the row's label to failure messages, since all rows share the same EXPECT lines.
    SCOPED_TRACE(row.what);
    {
      KeyDecoder d = make(linux_console);
      d.feed(row.bytes, 0);
      // Settles a trailing Esc, which gives no key until its timeout has passed.
      d.expire(kLate);
      EXPECT_EQ(drain(d), row.keys) << "whole";
      // After the timeout nothing may stay pending, whether the bytes became a key or were
      // dropped.
      EXPECT_FALSE(d.partial());
    }
    {
      // A new decoder for each way of feeding, so state left by one cannot hide a failure in the
      // next.
      KeyDecoder d = make(linux_console);
      for (char c : row.bytes) d.feed(std::string(1, c), 0);
      d.expire(kLate);
      EXPECT_EQ(drain(d), row.keys) << "byte by byte";
    }
    // Cuts run from 1 to size - 1, so neither part is empty and a one-byte row skips the loop. Up,
    // ESC [ A, is cut after ESC and after ESC [.
    for (size_t cut = 1; cut < row.bytes.size(); ++cut) {
      KeyDecoder d = make(linux_console);
      d.feed(row.bytes.substr(0, cut), 0);
      // Taking the finished keys early must not disturb a sequence still in progress. With
      // "ab\x1b[Ac" cut at 4, this yields 'a' and 'b' while ESC [ stays pending; the second part
      // then completes Up and adds 'c'.
      Keys keys = drain(d);
      d.feed(row.bytes.substr(cut), 20);
      d.expire(kLate);
      for (int k : drain(d)) keys.push_back(k);
      EXPECT_EQ(keys, row.keys) << "split at " << cut;
    }
  }
}

const std::string kEscByte = "\x1b";

// The modifier parameter is 1 plus a bit mask: Shift 1, Alt 2, Ctrl 4. So 5 is Ctrl, 2 is Shift, 3
// is Alt, and 6 is Ctrl+Shift, which folds into the Ctrl key. Several encodings lead to one code:
// Ctrl+Enter arrives as 27;5;13~ or as 13;5u, and both give kCtrlEnter.
TEST(KeyDecoder, XtermForms) {
  using namespace key;
  // Runs with the Linux console option off, which matters for ESC O Q, R and S: here they are F2
  // to F4, on the console they are keypad keys.
  check_rows(
      {
          {"Up", "\x1b[A", {kUp}},
          {"Down", "\x1b[B", {kDown}},
          {"Right", "\x1b[C", {kRight}},
          {"Left", "\x1b[D", {kLeft}},
          {"Home", "\x1b[H", {kHome}},
          {"End", "\x1b[F", {kEnd}},
          {"Up, cursor keys in application mode", "\x1bOA", {kUp}},
          {"Home, application mode", "\x1bOH", {kHome}},
          {"End, application mode", "\x1bOF", {kEnd}},
          {"PgUp", "\x1b[5~", {kPgUp}},
          {"PgDn", "\x1b[6~", {kPgDn}},
          {"Ctrl+PgUp", "\x1b[5;5~", {kCtrlPgUp}},
          {"Ctrl+PgDn", "\x1b[6;5~", {kCtrlPgDn}},
          {"Ins", "\x1b[2~", {kIns}},
          {"Del", "\x1b[3~", {kDel}},
          {"Ctrl+Left", "\x1b[1;5D", {kCtrlLeft}},
          {"Ctrl+Right", "\x1b[1;5C", {kCtrlRight}},
          {"Ctrl+Home", "\x1b[1;5H", {kCtrlHome}},
          {"Ctrl+End", "\x1b[1;5F", {kCtrlEnd}},
          {"Ctrl+Up", "\x1b[1;5A", {kCtrlUp}},
          {"Ctrl+Shift+Left counts as Ctrl+Left", "\x1b[1;6D", {kCtrlLeft}},
          {"Shift+Up is Up", "\x1b[1;2A", {kUp}},
          {"F1", "\x1bOP", {f(1)}},
          {"F2", "\x1bOQ", {f(2)}},
          {"F3", "\x1bOR", {f(3)}},
          {"F4", "\x1bOS", {f(4)}},
          {"F5", "\x1b[15~", {f(5)}},
          {"F6", "\x1b[17~", {f(6)}},
          {"F7", "\x1b[18~", {f(7)}},
          {"F8", "\x1b[19~", {f(8)}},
          {"F9", "\x1b[20~", {f(9)}},
          {"F10", "\x1b[21~", {f(10)}},
          {"F11", "\x1b[23~", {f(11)}},
          {"F12", "\x1b[24~", {f(12)}},
          {"Shift+F1", "\x1b[1;2P", {kShiftF1}},
          {"Shift+F5", "\x1b[15;2~", {shift_f(5)}},
          {"Ctrl+F1", "\x1b[1;5P", {ctrl_f(1)}},
          {"Alt+F4", "\x1b[1;3S", {alt_f(4)}},
          {"Shift+F2, old form", "\x1bO2Q", {shift_f(2)}},
          {"Shift+Tab", "\x1b[Z", {kShiftTab}},
          {"keypad +, application keypad", "\x1bOk", {kGreyPlus}},
          {"keypad -", "\x1bOm", {kGreyMinus}},
          {"keypad *", "\x1bOj", {kGreyStar}},
          {"keypad Enter", "\x1bOM", {kEnter}},
          {"keypad 0 and 9", "\x1bOp\x1bOy", {'0', '9'}},
          {"keypad . and /", "\x1bOn\x1bOo", {'.', '/'}},
          {"modifyOtherKeys Ctrl+Enter", "\x1b[27;5;13~", {kCtrlEnter}},
          {"modifyOtherKeys Ctrl+Esc", "\x1b[27;5;27~", {kCtrlEsc}},
          {"modifyOtherKeys Ctrl+Q", "\x1b[27;5;113~", {kCtrlQ}},
          {"modifyOtherKeys Ctrl+C", "\x1b[27;5;99~", {kCtrlC}},
          {"modifyOtherKeys Ctrl+\\", "\x1b[27;5;92~", {kCtrlBackslash}},
          {"modifyOtherKeys Shift+Tab", "\x1b[27;2;9~", {kShiftTab}},
          {"modifyOtherKeys plain Enter", "\x1b[27;1;13~", {kEnter}},
          {"modifyOtherKeys Shift+a", "\x1b[27;2;97~", {'A'}},
          {"modifyOtherKeys Alt+x", "\x1b[27;3;120~", {alt('X')}},
          {"CSI u Ctrl+Enter", "\x1b[13;5u", {kCtrlEnter}},
          {"CSI u Ctrl+Esc", "\x1b[27;5u", {kCtrlEsc}},
          {"CSI u Esc", "\x1b[27u", {kEsc}},
          {"CSI u Enter", "\x1b[13u", {kEnter}},
          {"CSI u Backspace", "\x1b[127u", {kBackspace}},
          {"CSI u Ctrl+a with event type", "\x1b[97;5:1u", {kCtrlA}},
          {"CSI u keypad +", "\x1b[57413u", {kGreyPlus}},
          {"CSI u keypad -", "\x1b[57412u", {kGreyMinus}},
          {"CSI u keypad *", "\x1b[57411u", {kGreyStar}},
          {"CSI u keypad 5", "\x1b[57404u", {'5'}},
          {"CSI u Ctrl+keypad Enter", "\x1b[57414;5u", {kCtrlEnter}},
          {"CSI u e acute", "\x1b[233u", {130}},
          {"rxvt Ctrl+PgUp", "\x1b[5^", {kCtrlPgUp}},
          {"rxvt Home, End", "\x1b[7~\x1b[8~", {kHome, kEnd}},
          {"rxvt Ctrl+Home", "\x1b[7^", {kCtrlHome}},
          {"rxvt Ctrl+Left", "\x1bOd", {kCtrlLeft}},
          {"rxvt Shift+F2", "\x1b[12$", {shift_f(2)}},
          {"old xterm F1", "\x1b[11~", {f(1)}},
          {"Alt+a", "\x1b" "a", {alt('A')}},
          {"Alt+Z", "\x1bZ", {alt('Z')}},
          {"Alt+1", "\x1b" "1", {alt('1')}},
      },
      false);
}

// Characters beyond ASCII arrive as UTF-8 and leave as code page 437 codes. For e acute, C3 A9
// decodes to 3 * 64 + 41 = 233, which the page holds at 130. A NUL must give no key at all,
// because 0 is what take_key() returns when the queue is empty.
TEST(KeyDecoder, SingleBytesAndCharacters) {
  using namespace key;
  check_rows(
      {
          {"Enter is CR", "\r", {kEnter}},
          {"and LF", "\n", {kEnter}},
          {"Backspace is DEL", "\x7f", {kBackspace}},
          {"and BS", "\x08", {kBackspace}},
          {"Tab", "\t", {kTab}},
          {"Ctrl+A", "\x01", {kCtrlA}},
          {"Ctrl+C reaches the caller as its code", "\x03", {kCtrlC}},
          {"Ctrl+Q", "\x11", {kCtrlQ}},
          {"Ctrl+Z", "\x1a", {kCtrlZ}},
          {"Ctrl+\\", "\x1c", {kCtrlBackslash}},
          {"Ctrl+]", "\x1d", {kCtrlRightBracket}},
          {"Ctrl+Space gives nothing", std::string(1, '\0'), {}},
          {"printable", "aZ ~", {'a', 'Z', ' ', '~'}},
          {"e acute", "\xc3\xa9", {130}},
          {"plus-minus", "\xc2\xb1", {241}},
          {"square root (the check mark)", "\xe2\x88\x9a", {251}},
          {"full block", "\xe2\x96\x88", {219}},
          {"no-break space", "\xc2\xa0", {255}},
          {"keys run together", "ab\x1b[Ac", {'a', 'b', kUp, 'c'}},
      },
      false);
}

// These forms use the same decoder options as the xterm ones, so both sets have to live together:
// Home is ESC [ 1 ~ here and ESC [ H there, and both must give kHome.
TEST(KeyDecoder, TmuxAndScreenForms) {
  using namespace key;
  check_rows(
      {
          {"Home", "\x1b[1~", {kHome}},
          {"End", "\x1b[4~", {kEnd}},
          {"F1", "\x1bOP", {f(1)}},
          {"Shift+F1", "\x1b[1;2P", {kShiftF1}},
          {"Ctrl+Left", "\x1b[1;5D", {kCtrlLeft}},
          {"Ctrl+Home", "\x1b[1;5H", {kCtrlHome}},
          {"Ctrl+PgDn", "\x1b[6;5~", {kCtrlPgDn}},
          {"keypad +", "\x1bOk", {kGreyPlus}},
          {"extended keys Ctrl+Enter", "\x1b[27;5;13~", {kCtrlEnter}},
          {"extended keys, CSI u format", "\x1b[13;5u", {kCtrlEnter}},
      },
      false);
}

// In ESC [ [ A the second bracket would by the general CSI rules already end the sequence, so the
// decoder must take one more byte in this mode. The last row shows that an unknown letter there is
// swallowed too, while the x after it survives.
TEST(KeyDecoder, LinuxConsoleForms) {
  using namespace key;
  check_rows(
      {
          {"F1", "\x1b[[A", {f(1)}},
          {"F2", "\x1b[[B", {f(2)}},
          {"F5", "\x1b[[E", {f(5)}},
          {"F6", "\x1b[17~", {f(6)}},
          {"F11, also Shift+F1 there", "\x1b[23~", {f(11)}},
          {"Shift+F3", "\x1b[25~", {shift_f(3)}},
          {"Shift+F10", "\x1b[34~", {shift_f(10)}},
          {"Home", "\x1b[1~", {kHome}},
          {"End", "\x1b[4~", {kEnd}},
          {"Up", "\x1b[A", {kUp}},
          {"keypad +", "\x1bOl", {kGreyPlus}},
          {"keypad -", "\x1bOS", {kGreyMinus}},
          {"keypad *", "\x1bOR", {kGreyStar}},
          {"keypad /", "\x1bOQ", {'/'}},
          {"keypad Enter", "\x1bOM", {kEnter}},
          {"keypad 1", "\x1bOq", {'1'}},
          {"Backspace", "\x7f", {kBackspace}},
          {"unknown ESC [ [ form", "\x1b[[Zx", {'x'}},
      },
      true);
}

// The ordinary letter after most sequences shows exactly where the decoder stopped: one byte too
// few and junk appears as keys, one too many and the letter is lost. A new ESC or a control byte
// inside a CSI drops the unfinished part but still counts itself. Esc makes an Alt key with
// letters and digits; before a control key or punctuation it stays a key of its own.
TEST(KeyDecoder, JunkIsSwallowedWhole) {
  using namespace key;
  // Read without a shortest-form check, E0 83 87 would be 3 * 64 + 7 = 199, C-cedilla, and E0 80
  // AF would be 2F, a slash. In the huge-parameter row only the modifier 5 decides the key, so the
  // oversized first number must not spoil it.
  check_rows(
      {
          {"unknown tilde code", "\x1b[99~a", {'a'}},
          {"unknown final byte", "\x1b[5zb", {'b'}},
          {"private reply (device attributes)", "\x1b[?1;2cq", {'q'}},
          {"intermediate bytes", "\x1b[1 qx", {'x'}},
          {"CSI broken off by a new one", "\x1b[1;\x1b[A", {kUp}},
          {"CSI broken off by a control byte", "\x1b[12\r", {kEnter}},
          {"unknown SS3", "\x1bOzy", {'y'}},
          {"bracketed paste marks", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
          {"stray UTF-8 continuation", "\x80" "a", {'a'}},
          {"invalid lead byte", "\xff" "a", {'a'}},
          {"cut-short UTF-8", "\xc3" "a", {'a'}},
          {"character not in the page", "\xe2\x82\xac" "a", {'a'}},
          {"glyph of a control code is not a Ctrl key", "\xe2\x98\xba", {}},
          // Only the shortest form is UTF-8: these would otherwise be C-cedilla (128), e acute
          // (130) and a slash.
          {"overlong two-byte C-cedilla", "\xc1\x80" "a", {'a'}},
          {"overlong three-byte C-cedilla", "\xe0\x83\x87" "a", {'a'}},
          {"overlong four-byte e acute", "\xf0\x80\x83\xa9" "a", {'a'}},
          {"overlong slash", "\xe0\x80\xaf" "a", {'a'}},
          {"surrogate", "\xed\xa0\x80" "a", {'a'}},
          {"above U+10FFFF", "\xf4\x90\x80\x80" "a", {'a'}},
          {"huge parameter", "\x1b[99999999999999;5D", {kCtrlLeft}},
          {"Esc Esc", "\x1b\x1b", {kEsc, kEsc}},
          {"Esc Esc Up", "\x1b\x1b[A", {kEsc, kUp}},
          {"Esc before a control key", "\x1b\r", {kEsc, kEnter}},
          {"Esc before punctuation", "\x1b.", {kEsc, '.'}},
      },
      false);
}

// Unlike an unknown code, this sequence is well formed, so its length is the only reason to drop
// it.
TEST(KeyDecoder, OverlongSequenceIsDroppedToItsEnd) {
  std::string junk = "\x1b[";
  // Adds 400 parameter bytes, so the decoder has seen 402 bytes when the final ~ comes. If it gave
  // up partway, the remaining "1;" pairs would come out as typed characters.
  for (int i = 0; i < 200; ++i) junk += "1;";
  junk += "~b";
  KeyDecoder d;
  d.feed(junk, 0);
  d.expire(kLate);
  // With a vector, the braces make a list of one element holding 'b', not a vector of that many
  // zeros.
  EXPECT_EQ(drain(d), Keys{'b'});
  // The same, arriving one byte at a time.
  KeyDecoder e;
  // The decision to skip has to survive from one feed() to the next.
  for (char c : junk) e.feed(std::string(1, c), 0);
  // No expire() is needed, because the ~ has already ended the dropped sequence and b is complete
  // by itself.
  EXPECT_EQ(drain(e), Keys{'b'});
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder d;
  // -1 means that nothing is pending, so the caller may wait for input without a deadline.
  EXPECT_EQ(d.wait_ms(0), -1);
  d.feed(kEscByte, 1000);
  EXPECT_FALSE(d.has_key());
  EXPECT_TRUE(d.partial());
  EXPECT_GT(d.wait_ms(1000), 0);
  // Caps the default timeout at 50 ms, since it is the delay a user feels on each press of Esc.
  EXPECT_LE(d.wait_ms(1000), 50);
  // The deadline counts from the feed time, 1000, so at 1010 ten milliseconds are used up.
  EXPECT_EQ(d.wait_ms(1010), KeyDecoder::kDefaultEscTimeoutMs - 10);
  // An early expire() must neither release the Esc nor restart its timeout.
  d.expire(1010);
  EXPECT_FALSE(d.has_key());
  // The limit is inclusive: at exactly the timeout the Esc is already a key.
  d.expire(1000 + KeyDecoder::kDefaultEscTimeoutMs);
  EXPECT_EQ(drain(d), Keys{key::kEsc});
  EXPECT_FALSE(d.partial());
  EXPECT_EQ(d.wait_ms(2000), -1);
}

// feed() has to compare its own time with that of the pending Esc before it looks at the new
// bytes; otherwise "[A" arriving at 500 would complete an Up key.
TEST(KeyDecoder, KeyAfterTheTimeoutIsNotPartOfTheEsc) {
  struct Case {
    const char* what;
    std::string late;
    Keys keys;
  };
  for (const Case& c : std::vector<Case>{
           {"a letter is not Alt+letter", "a", {key::kEsc, 'a'}},
           {"[A typed later is two characters", "[A", {key::kEsc, '[', 'A'}},
           {"a second Esc", kEscByte, {key::kEsc, key::kEsc}},
       }) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    d.feed(kEscByte, 0);
    d.feed(c.late, 500);  // no expire() in between: feed() finishes the Esc itself
    // Needed for the row with the second Esc, which is itself left waiting by the feed at 500.
    d.expire(kLate);
    EXPECT_EQ(drain(d), c.keys);
  }
}

// ESC O is both the start of a longer sequence and a complete Alt+O, so the timeout settles it as
// a key. The other two have no meaning when cut short and give nothing.
TEST(KeyDecoder, PartialSequencesOnTimeout) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  for (const Case& c : std::vector<Case>{
           {"Esc O is Alt+O", "\x1bO", {key::alt('O')}},
           {"unfinished CSI is dropped", "\x1b[1;5", {}},
           {"unfinished UTF-8 is dropped", "\xe2\x94", {}},
       }) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    d.feed(c.bytes, 0);
    d.expire(kLate);
    EXPECT_EQ(drain(d), c.keys);
    // Shows that the state was really reset: if ESC [ 1 ; 5 were still pending, the x would be
    // taken as its final byte and vanish.
    d.feed("x", kLate + 1);
    EXPECT_EQ(drain(d), Keys{'x'});
  }
}

// Bytes of a swallowed sequence must not stick to a neighbouring key: ESC [ 99 ~ stands between e
// acute and Esc and appears in neither entry.
TEST(KeyDecoder, EachKeyKeepsItsBytes) {
  KeyDecoder d;
  d.feed("a\x1b[1;5D\x1a\xc3\xa9\x1b[99~\x1b\x1b", 0);
  d.expire(kLate);
  std::vector<std::pair<int, std::string>> got;
  while (d.has_key()) {
    const int k = d.take_key();
    // Belongs to the key just taken, so it has to be read before the next take_key().
    got.emplace_back(k, d.taken_bytes());
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{'a', "a"},
                                                           {key::kCtrlLeft, "\x1b[1;5D"},
                                                           {key::kCtrlZ, "\x1a"},
                                                           {130, "\xc3\xa9"},
                                                           {key::kEsc, "\x1b"},
                                                           {key::kEsc, "\x1b"}}));
  // Taking from an empty queue gives 0 and also clears the bytes of the previous key.
  EXPECT_EQ(d.take_key(), 0);
  EXPECT_EQ(d.taken_bytes(), "");
}

// The same bytes go to two decoders that differ in the console option: ESC O S is F4 or keypad
// minus, ESC O l is a comma or keypad plus.
TEST(KeyDecoder, LinuxKeypadFormsAreFunctionKeysElsewhere) {
  KeyDecoder xterm;
  xterm.feed("\x1bOS\x1bOl", 0);
  EXPECT_EQ(drain(xterm), (Keys{key::f(4), ','}));
  KeyDecoder console(KeyDecoder::Options{true, 30});
  console.feed("\x1bOS\x1bOl", 0);
  EXPECT_EQ(drain(console), (Keys{key::kGreyMinus, key::kGreyPlus}));
}

}  // namespace
}  // namespace kx::platform
