/*
 * Checks how a PC text attribute byte becomes a terminal SGR sequence, and how the colour mode
 * that steers this is picked from environment values. The mode comes from colour_mode(), which
 * gets the values as arguments, so the tests never touch the real environment. The same mode then
 * goes to sgr(), to invisible() and to display_flags_for(), which have to agree on what monochrome
 * means.
 */
#include "platform/sgr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/attributes.h"

namespace kx::platform {
namespace {

// The low four bits are the foreground, the next three the background, and the top bit is blink.
// PC and ANSI number colours differently: blue is 1 in the attribute but 4 in SGR, so 0x17 becomes
// 37;44. 0x8E splits into blink, background 0 and bright yellow, hence 93;40;5. Each sequence
// starts with 0, so it does not depend on what was set before.
TEST(Sgr, ColourAttributes) {
  struct Row {
    uint8_t attr;
    ColourMode mode;
    const char* sgr;
  };
  using enum ColourMode;
  for (const Row& r : {
           Row{0x07, kSixteen, "\x1b[0;37;40m"},
           Row{0x17, kSixteen, "\x1b[0;37;44m"},     // light grey on blue
           Row{0x1F, kSixteen, "\x1b[0;97;44m"},     // bright white on blue
           Row{0x70, kSixteen, "\x1b[0;30;47m"},     // black on light grey
           Row{0x4F, kSixteen, "\x1b[0;97;41m"},     // bright white on red
           Row{0x06, kSixteen, "\x1b[0;33;40m"},     // brown
           Row{0x03, kSixteen, "\x1b[0;36;40m"},     // cyan
           Row{0x25, kSixteen, "\x1b[0;35;42m"},     // magenta on green
           Row{0x8E, kSixteen, "\x1b[0;93;40;5m"},   // blinking yellow
           Row{0x1F, kEight, "\x1b[0;1;37;44m"},     // bright shown bold
           Row{0x17, kEight, "\x1b[0;37;44m"},
           Row{0xF0, kEight, "\x1b[0;30;47;5m"},     // background 7 with blink
           Row{0x06, kTrueColour, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
           Row{0x1F, kTrueColour, "\x1b[0;38;2;255;255;255;48;2;0;0;170m"},
       }) {
    // The int() makes the attribute print as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(sgr(r.attr, r.mode), r.sgr) << std::hex << int(r.attr);
  }
}

// Colours are reduced to normal, bold, underline and reverse. Text in the colour of its background
// cannot be expressed that way: 0x11 gives a plain reset, and invisible() has to tell the caller
// that the character must not show.
TEST(Sgr, MonochromeGoesThroughTheMapping) {
  struct Row {
    uint8_t attr;
    const char* sgr;
    bool invisible;
  };
  for (const Row& r : {
           Row{0x07, "\x1b[0m", false},
           Row{0x17, "\x1b[0m", false},      // colour on colour: normal
           Row{0x70, "\x1b[0;7m", false},    // reverse
           Row{0x30, "\x1b[0;7m", false},    // black on cyan: reverse
           Row{0x1F, "\x1b[0;1m", false},    // intensity: bold
           Row{0x4F, "\x1b[0;1m", false},
           Row{0x7F, "\x1b[0;1;7m", false},  // bright on grey: bold reverse
           Row{0x01, "\x1b[0;4m", false},    // underline
           Row{0x09, "\x1b[0;1;4m", false},
           Row{0x87, "\x1b[0;5m", false},    // blink kept
           Row{0x00, "\x1b[0m", true},       // black on black
           Row{0x11, "\x1b[0m", true},       // blue on blue
       }) {
    EXPECT_EQ(sgr(r.attr, ColourMode::kMono), r.sgr) << std::hex << int(r.attr);
    EXPECT_EQ(invisible(r.attr, ColourMode::kMono), r.invisible) << std::hex << int(r.attr);
  }
  // Attributes already mapped by the runtime look the same when mapped again.
  for (int a = 0; a < 256; ++a) {
    const auto attr = static_cast<uint8_t>(a);
    // An attribute may pass through the mapping twice, once before it is stored and once in sgr(),
    // so a second pass must change nothing.
    EXPECT_EQ(sgr(mono_map(attr), ColourMode::kMono), sgr(attr, ColourMode::kMono)) << a;
  }
  // In colour modes black on black is sent as two equal colours and needs no special handling.
  EXPECT_FALSE(invisible(0x00, ColourMode::kSixteen));
}

// The override in kx is looked at first, then NO_COLOR, then the terminal name. That is why
// "linux" with NO_COLOR set and an override of 16 still gets sixteen colours. COLORTERM only
// raises a terminal that would have sixteen: "screen" with truecolor stays at eight. A missing or
// unlisted plain terminal such as vt100 falls to monochrome.
TEST(Sgr, ColourModeFromTheEnvironment) {
  struct Row {
    // In these four fields nullptr stands for a variable that is not set, which differs from an
    // empty one.
    const char* term;
    const char* no_color;
    const char* colorterm;
    const char* kx;
    ColourMode mode;
  };
  using enum ColourMode;
  for (const Row& r : {
           Row{"xterm-256color", nullptr, nullptr, nullptr, kSixteen},
           Row{"xterm", nullptr, nullptr, nullptr, kSixteen},
           Row{"vte-256color", nullptr, nullptr, nullptr, kSixteen},
           Row{"alacritty", nullptr, nullptr, nullptr, kSixteen},
           Row{"linux", nullptr, nullptr, nullptr, kEight},
           Row{"screen", nullptr, nullptr, nullptr, kEight},
           Row{"screen.xterm-256color", nullptr, nullptr, nullptr, kSixteen},
           Row{"tmux", nullptr, nullptr, nullptr, kEight},
           Row{"tmux-256color", nullptr, nullptr, nullptr, kSixteen},
           Row{"dumb", nullptr, nullptr, nullptr, kMono},
           Row{"vt100", nullptr, nullptr, nullptr, kMono},
           Row{"vt220", nullptr, nullptr, nullptr, kMono},
           Row{"xterm-mono", nullptr, nullptr, nullptr, kMono},
           Row{nullptr, nullptr, nullptr, nullptr, kMono},
           Row{"xterm-256color", "1", nullptr, nullptr, kMono},
           Row{"xterm-256color", "", nullptr, nullptr, kSixteen},  // an empty NO_COLOR does not count
           Row{"xterm-256color", nullptr, "truecolor", nullptr, kTrueColour},
           Row{"xterm-256color", nullptr, "24bit", nullptr, kTrueColour},
           Row{"xterm-256color", nullptr, "yes", nullptr, kSixteen},
           Row{"screen", nullptr, "truecolor", nullptr, kEight},
           Row{"linux", nullptr, "truecolor", nullptr, kEight},
           Row{"xterm-256color", "1", "truecolor", nullptr, kMono},
           Row{"xterm-256color", nullptr, "truecolor", "mono", kMono},
           Row{"linux", "1", nullptr, "16", kSixteen},
           Row{"dumb", nullptr, nullptr, "8", kEight},
           Row{"xterm", nullptr, nullptr, "true", kTrueColour},
           Row{"xterm", nullptr, nullptr, "lots", kSixteen},  // unknown override ignored
       }) {
    // The message replaces null pointers with text, because streaming a null const char* is
    // undefined.
    EXPECT_EQ(colour_mode(r.term, r.no_color, r.colorterm, r.kx), r.mode)
        << (r.term ? r.term : "(null)") << " " << (r.no_color ? r.no_color : "-") << " "
        << (r.colorterm ? r.colorterm : "-") << " " << (r.kx ? r.kx : "-");
  }
}

// Only monochrome sets any flags; the three colour modes must all give 0.
TEST(Sgr, DisplayFlags) {
  EXPECT_EQ(display_flags_for(ColourMode::kMono), 3);
  EXPECT_EQ(display_flags_for(ColourMode::kEight), 0);
  EXPECT_EQ(display_flags_for(ColourMode::kSixteen), 0);
  EXPECT_EQ(display_flags_for(ColourMode::kTrueColour), 0);
}

}  // namespace
}  // namespace kx::platform
