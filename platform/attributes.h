// PC text attributes: bits 0-2 foreground, bit 3 intensity, bits 4-6 background, bit 7 blink.
#pragma once

#include <cstdint>

namespace kx::platform {

constexpr uint8_t make_attr(int fg, int bg) { return static_cast<uint8_t>(((bg & 7) << 4) | (fg & 0x0F)); }
constexpr int attr_fg(uint8_t a) { return a & 0x07; }
constexpr int attr_bg(uint8_t a) { return (a >> 4) & 0x07; }

// Swaps foreground and background, keeping intensity and blink.
constexpr uint8_t swap_attr(uint8_t a) {
  return static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
}

// The monochrome mapping of an attribute: bits 3 and 7 kept, the colours reduced to
// underline (01), normal (07), reverse (70) or invisible (00).
constexpr uint8_t mono_map(uint8_t a) {
  const uint8_t keep = a & 0x88;
  const int fg = a & 0x07;
  const int bg = (a >> 4) & 0x07;
  uint8_t colours;
  if ((a & 0x77) == 0x01)
    colours = 0x01;
  else if ((a & 0x08) && bg == 7)
    colours = 0x70;
  else if (a & 0x08)
    colours = 0x07;
  else if (fg == bg)
    colours = 0x00;
  else if (bg == 7)
    colours = 0x70;
  else if (fg != 0)
    colours = 0x07;
  else
    colours = 0x70;
  return static_cast<uint8_t>(keep | colours);
}

}  // namespace kx::platform
