// The hot spots of a topic on screen: where they are, how they look when selected, which
// letter reaches them, and which hot spot each arrow key leads to. Shared by the help
// window and the information pop-ups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "platform/screen.h"

namespace kx::help {

struct HotSpot {
  int row = 1;  // screen position of the first cell
  int col = 1;
  int length = 1;
  uint8_t highlight = 0x70;
  uint8_t normal = 0x07;
  uint8_t key = ' ';   // compared with the typed character made upper case
  std::string target;  // 8 characters
  // Neighbours: indexes into the hot spot list, absent when nothing lies that way.
  std::optional<size_t> up, down, left, right;
};

// How the hot key letter is taken from the record.
enum class HotKeyLetter {
  kResolved,  // a blank becomes the first non-blank character of the text; a-z upper-cased
  kAsStored,  // exactly the stored byte
};

// The hot spots of a topic drawn at (top, left), read against the screen as it now shows
// the topic: the normal attribute is the one at the first cell; the highlight is the
// record's own attribute or derived from the normal one (through the monochrome mapping
// when the display flags say so), and the colours swapped when it would look the same.
// Neighbours are not linked yet.
std::vector<HotSpot> build_hot_spots(const std::vector<HotSpotRecord>& records, int top, int left,
                                     const platform::Screen& screen, uint8_t display_flags, HotKeyLetter letters);

// Links every hot spot to its neighbours: on the same row to the right and left (wrapping
// round the row), over overlapping column spans up and down (wrapping round the screen),
// and for what is still absent the nearest hot spot that way by a distance in which a row
// weighs 3.2 columns. Left and right always end up linked (to the hot spot itself when it
// is alone); up and down may stay absent.
void link_neighbours(std::vector<HotSpot>& spots);

enum class Direction { kUp, kDown, kLeft, kRight };

// The hot spot an arrow key moves to from `from`: its neighbour that way; when that is
// absent, as far as the opposite links lead (the far end); itself when there is none.
size_t arrow_target(const std::vector<HotSpot>& spots, size_t from, Direction dir);

// Letter search: the first hot spot after `from` (wrapping, `from` itself last) whose hot
// key equals the typed character with a-z made upper case; nullopt when none does.
std::optional<size_t> letter_target(const std::vector<HotSpot>& spots, size_t from, int typed);

}  // namespace kx::help
