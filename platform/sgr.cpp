/*
 * Chooses how many colours to use from environment settings and turns PC attribute bytes into ANSI
 * escape sequences. colour_mode decides from plain strings alone, and colour_mode_from_env
 * supplies them from the process environment. The resulting mode is then an argument to the other
 * functions, and sgr builds a complete sequence from it without keeping state between calls.
 */
#include "platform/sgr.h"

#include <cstdlib>
#include <string_view>

#include "platform/attributes.h"

namespace kx::platform {

namespace {

// PC colour numbers (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text palette.
constexpr uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

void append_number(std::string& out, int n) { out += std::to_string(n); }

// With selector 38 (foreground) and 0xAA5500 this appends ";38;2;170;85;0"; 48 selects the
// background.
void append_rgb(std::string& out, int selector, uint32_t rgb) {
  out += ';';
  append_number(out, selector);
  out += ";2;";
  append_number(out, static_cast<int>((rgb >> 16) & 0xFF));
  out += ';';
  append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  append_number(out, static_cast<int>(rgb & 0xFF));
}

}  // namespace

// The order of the tests is the precedence: a recognised kx_colors beats everything, even
// no_color, while an unknown value there is ignored. Any argument may be null, as getenv returns
// for an unset variable.
ColourMode colour_mode(const char* term, const char* no_color, const char* colorterm, const char* kx_colors) {
  if (kx_colors != nullptr) {
    const std::string_view k(kx_colors);
    if (k == "mono") return ColourMode::kMono;
    if (k == "8") return ColourMode::kEight;
    if (k == "16") return ColourMode::kSixteen;
    if (k == "true") return ColourMode::kTrueColour;
  }
  if (no_color != nullptr && no_color[0] != '\0') return ColourMode::kMono;
  const std::string_view t = term != nullptr ? term : "";
  // The digit after vt matters: vt100 is monochrome, but a name such as vte-256color goes on to
  // the tests below.
  if (t.empty() || t == "dumb" || (starts_with(t, "vt") && t.size() > 2 && t[2] >= '0' && t[2] <= '9') || ends_with(t, "-mono") || ends_with(t, "-m"))
    return ColourMode::kMono;
  // These names override a true colour claim in colorterm: screen-256color ends up with sixteen
  // colours, whereas tmux-256color may get true colour.
  const bool multiplexer_or_console = starts_with(t, "screen") || t == "linux";
  const std::string_view ct = colorterm != nullptr ? colorterm : "";
  if ((ct == "truecolor" || ct == "24bit") && !multiplexer_or_console) return ColourMode::kTrueColour;
  // Must precede the plain name tests, or screen-256color would match screen and get only eight.
  if (contains(t, "256color") || contains(t, "16color") || contains(t, "direct")) return ColourMode::kSixteen;
  if (t == "linux" || starts_with(t, "screen") || starts_with(t, "tmux") || t == "ansi" || t == "cons25")
    return ColourMode::kEight;
  return ColourMode::kSixteen;
}

ColourMode colour_mode_from_env() {
  return colour_mode(std::getenv("TERM"), std::getenv("NO_COLOR"), std::getenv("COLORTERM"), std::getenv("KX_COLORS"));
}

uint8_t display_flags_for(ColourMode mode) { return mode == ColourMode::kMono ? 3 : 0; }

bool invisible(uint8_t attr, ColourMode mode) {
  return mode == ColourMode::kMono && (mono_map(attr) & 0x77) == 0;
}

std::string sgr(uint8_t attr, ColourMode mode) {
  // The leading 0 resets earlier attributes, so each sequence stands on its own.
  std::string out = "\x1b[0";
  const bool bright = (attr & 0x08) != 0;
  const bool blink = (attr & 0x80) != 0;
  switch (mode) {
    case ColourMode::kMono: {
      const uint8_t m = mono_map(attr);
      if (bright) out += ";1";
      if ((m & 0x77) == 0x01) out += ";4";
      if ((m & 0x77) == 0x70) out += ";7";
      break;
    }
    case ColourMode::kEight:
      // Only eight foreground codes exist here, so bold carries the brightness: 0x1E gives
      // "0;1;33;44".
      if (bright) out += ";1";
      out += ';';
      append_number(out, 30 + kAnsi[attr_fg(attr)]);
      out += ';';
      append_number(out, 40 + kAnsi[attr_bg(attr)]);
      break;
    case ColourMode::kSixteen:
      out += ';';
      // Brightness moves the base from 30 to 90: 0x1E has foreground 6 and background 1, which map
      // to 3 and 4 and give "0;93;44".
      append_number(out, (bright ? 90 : 30) + kAnsi[attr_fg(attr)]);
      out += ';';
      append_number(out, 40 + kAnsi[attr_bg(attr)]);
      break;
    case ColourMode::kTrueColour:
      // All four low bits index the palette, so brightness is already part of the colour.
      append_rgb(out, 38, kPalette[attr & 0x0F]);
      append_rgb(out, 48, kPalette[attr_bg(attr)]);
      break;
  }
  if (blink) out += ";5";
  out += 'm';
  return out;
}

}  // namespace kx::platform
