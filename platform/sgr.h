// PC text attributes as terminal SGR sequences, and how many colours a terminal shows.
#pragma once

#include <cstdint>
#include <string>

namespace kx::platform {

enum class ColourMode {
  kMono,       // no colours: the monochrome mapping, shown as normal, bold, underline, reverse
  kEight,      // 8 colours: bright foregrounds shown bold
  kSixteen,    // the 16 ANSI colours (bright ones with SGR 90-97)
  kTrueColour  // 24-bit colour: the PC's own palette
};

// The colour mode for a terminal from its environment (null when a variable is unset):
// KX_COLORS ("mono", "8", "16", "true") overrides everything; NO_COLOR set and not empty
// gives mono; then TERM (dumb, vt100-style and "-mono"/"-m" terminals are mono; linux,
// screen, tmux and ansi without "256color" have 8 colours) and COLORTERM ("truecolor" or
// "24bit", outside screen, tmux and the Linux console) decide. Unknown terminals get 16.
ColourMode colour_mode(const char* term, const char* no_color, const char* colorterm, const char* kx_colors);
// The same for this process's environment.
ColourMode colour_mode_from_env();

// Display flags for a colour mode: 3 (monochrome) for kMono, 0 otherwise.
uint8_t display_flags_for(ColourMode mode);

// The complete SGR sequence ("\x1b[0;...m", starting from a reset) for an attribute.
// In kMono the attribute goes through the monochrome mapping first.
std::string sgr(uint8_t attr, ColourMode mode);

// Whether a cell with this attribute shows no character (the monochrome mapping's
// invisible attribute); such cells are drawn as blanks.
bool invisible(uint8_t attr, ColourMode mode);

}  // namespace kx::platform
