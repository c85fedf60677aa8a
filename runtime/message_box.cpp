/*
 * Draws framed boxes on the runtime's screen and hands back the cells they covered. message_box()
 * saves the area first, shadow included, then lays down frame, fill, text and shadow, the text
 * taking its background from the fill. MessageBox ties the saved image to an object's lifetime, so
 * leaving its scope restores the screen.
 */
#include "runtime/message_box.h"

#include "platform/attributes.h"
#include "platform/backend.h"
#include "runtime/runtime.h"

namespace kx::runtime {

uint8_t shown_attr(uint8_t attr) {
  return platform::mono_mapping(rt().display_flags) ? platform::mono_map(attr) : attr;
}

// Must cover every cell the shadow loops touch, or part of the shadow would outlive the restore: a
// 7 x 50 box at row 10, column 16 with a shadow gives 8 x 51, rows 10-17 and columns 16-66.
platform::Rect message_box_area(int row, int col, int rows, int cols, uint8_t style) {
  bool shadow = (style & kBoxShadow) != 0;
  return {row, col, rows + (shadow ? 1 : 0), cols + (shadow ? 1 : 0)};
}

platform::WindowImage message_box(int row, int col, int rows, int cols, uint8_t frame_attr, uint8_t fill_attr,
                                  std::string_view text, uint8_t style) {
  platform::Screen& s = rt().screen;
  platform::WindowImage saved = s.save(message_box_area(row, col, rows, cols, style), rt().display_flags);

  const bool single_h = style & kBoxSingleHorizontal;
  const bool single_v = style & kBoxSingleVertical;
  const uint8_t horiz = single_h ? 0xC4 : 0xCD;
  const uint8_t vert = single_v ? 0xB3 : 0xBA;
  // Corners by line kinds: double/double, single h/double v, double h/single v, single/single.
  uint8_t tl, tr, bl, br;
  if (!single_h && !single_v) {
    tl = 0xC9; tr = 0xBB; bl = 0xC8; br = 0xBC;
  } else if (single_h && !single_v) {
    tl = 0xD6; tr = 0xB7; bl = 0xD3; br = 0xBD;
  } else if (!single_h && single_v) {
    tl = 0xD5; tr = 0xB8; bl = 0xD4; br = 0xBE;
  } else {
    tl = 0xDA; tr = 0xBF; bl = 0xC0; br = 0xD9;
  }
  // Comes after the corner choice because it replaces both upper corners; the lower ones stay.
  if (style & kBoxTeeTop) {
    // Tees for the line kinds: ┬ single/single, ╥ single h/double v, ╤ double h/single v, ╦ double/double.
    uint8_t tee = single_h ? (single_v ? 0xC2 : 0xD2) : (single_v ? 0xD1 : 0xCB);
    tl = tr = tee;
  }
  const uint8_t fa = shown_attr(frame_attr);
  const uint8_t ia = shown_attr(fill_attr);
  const int bottom = row + rows - 1;
  const int right = col + cols - 1;
  // The lines run the full width and the corners then overwrite their ends, so the corners must be
  // put second.
  for (int x = col; x <= right; ++x) {
    s.put(row, x, {horiz, fa});
    s.put(bottom, x, {horiz, fa});
  }
  s.put(row, col, {tl, fa});
  s.put(row, right, {tr, fa});
  s.put(bottom, col, {bl, fa});
  s.put(bottom, right, {br, fa});
  for (int y = row + 1; y < bottom; ++y) {
    s.put(y, col, {vert, fa});
    s.put(y, right, {vert, fa});
    for (int x = col + 1; x < right; ++x) s.put(y, x, {' ', ia});
  }
  if (!text.empty() && rows > 2 && cols > 2) {
    if (text.size() > static_cast<size_t>(cols - 2)) text = text.substr(0, static_cast<size_t>(cols - 2));
    // An odd spare cell goes to the left: with col 16, cols 50 and 39 characters the text starts
    // at 16 + 12 / 2 = 22, leaving 5 blanks before it and 4 after.
    int start = col + (cols - static_cast<int>(text.size()) + 1) / 2;
    for (size_t i = 0; i < text.size(); ++i) {
      int x = start + static_cast<int>(i);
      // Both attributes are already mapped here. Frame 4E over fill 1F gives 10 | 0E = 1E.
      uint8_t under = s.at(row + 1, x).attr;
      s.put(row + 1, x, {static_cast<uint8_t>(text[i]), static_cast<uint8_t>((under & 0x70) | (fa & 0x8F))});
    }
  }
  if (style & kBoxShadow) {
    const uint8_t df = rt().display_flags;
    const bool shade = df == 2 || df == 3 || df == 6;
    auto shadow = [&](int y, int x) {
      if (shade)
        s.put(y, x, {0xB0, shown_attr(0x07)});
      else
        s.put_attr(y, x, shown_attr(0x08));
    };
    // This loop also takes the lower right corner, so the next one stops a column short of it.
    for (int y = row + 1; y <= row + rows; ++y) shadow(y, col + cols);
    for (int x = col + 1; x <= col + cols - 1; ++x) shadow(row + rows, x);
  }
  return saved;
}

MessageBox::MessageBox(int row, int col, int rows, int cols, uint8_t attr, std::string_view text, uint8_t style)
    : saved_(message_box(row, col, rows, cols, attr, attr, text, style)) {}

// Boxes that overlap must go in the reverse order of their making, or an older image would cover a
// newer box.
MessageBox::~MessageBox() { rt().screen.draw(saved_); }

}  // namespace kx::runtime
