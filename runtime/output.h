// Output operations on the runtime's screen. "The colours set" are those of set_colours()
// (rt().colours_set / rt().colour_attr), with 0x80 added while blinking is on; until
// colours are set (and after default_colours()) shown texts and blanked areas keep the
// attributes already on the screen. Attributes pass through the monochrome mapping when it
// is in force. Positions are absolute (row 1-25, column 1-80); everything clips to the
// screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/screen.h"

namespace kx::runtime {

// Shows a text (or a whole number) at row, col in the colours set, else the screen's.
void show(int row, int col, std::string_view text);
void show(int row, int col, long long value);
// Shows text centred in a line of width characters starting at row, col.
void show_centred(int row, int col, int width, std::string_view text);

// Blanks the area: blanks in the colours set, else keeping the attributes.
void blank_area(const platform::Rect& r);
// Gives the area the colours set (the default colours, light grey on black, when none are
// set), keeping its characters: "colour an area" and "repaint an area".
void repaint_area(const platform::Rect& r);

// Sets the colours (foreground 0-15, background 0-7); default_colours() returns to the
// screen's own colours.
void set_colours(int fg, int bg);
void default_colours();
void set_blink(bool on);
// The attribute that set colours give, blink included (the default colours when none set).
uint8_t colours_attr();

void hide_cursor();

// Moves the area's lines up (or down) by n; the lines that open up are blanks in the
// attribute of the area's line that they replace (its first cell).
void scroll_up(const platform::Rect& r, int n = 1);
void scroll_down(const platform::Rect& r, int n = 1);

// The drawing primitive of windows and fields: text in attr (through the monochrome
// mapping), or characters only, keeping the colours, without an attribute.
void draw_text(int row, int col, std::string_view text, std::optional<uint8_t> attr);

}  // namespace kx::runtime
